# Runs `vivedezov-cli copy`, `diff` and `bisect --test` on files whose names
# the ANSI code page cannot hold (the test program's name included) and checks
# the results.
# -DCLI=<executable> -DORACLE=<effect_oracle> -DWORK=<scratch folder>
# [-DEMULATOR=<command, '|' between words>]
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(source "${WORK}/état ü 存档 after.zs1")
set(target "${WORK}/état ü 存档 before.zs1")
file(WRITE "${source}" "ABCDEFGH")
file(WRITE "${target}" "abcdefgh")

execute_process(COMMAND ${emulator} "${CLI}" copy 2 4 "${source}" "${target}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${target}" after)
if(NOT status EQUAL 0 OR NOT after STREQUAL "abCDEfgh")
  message(FATAL_ERROR "copy: exit status ${status}, target now '${after}'\n${out}${err}")
endif()

execute_process(COMMAND ${emulator} "${CLI}" diff "${source}" "${target}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "0 1 2" OR NOT out MATCHES "5 7 3")
  message(FATAL_ERROR "diff: exit status ${status}\n${out}${err}")
endif()

# The effect needs byte 6; the test program reads the paths from the
# environment bisect gives it.
set(oracle "${WORK}/проба ü oracle.exe")
file(COPY_FILE "${ORACLE}" "${oracle}")
execute_process(COMMAND ${emulator} "${CLI}" bisect --test "\"${oracle}\" --from-environment 6" "${source}" "${target}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${target}" after)
file(REMOVE_RECURSE "${WORK}")
if(NOT status EQUAL 0 OR NOT out MATCHES "\n  6 6 1" OR NOT after STREQUAL "abCDEfgh")
  message(FATAL_ERROR "bisect: exit status ${status}, target now '${after}'\n${out}${err}")
endif()
