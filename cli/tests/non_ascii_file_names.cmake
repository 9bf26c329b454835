# Runs `vivedezov-cli copy` on files whose names the ANSI code page cannot hold
# and checks that the bytes landed in the target.
# -DCLI=<executable> -DWORK=<scratch folder> [-DEMULATOR=<command, '|' between words>]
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
file(REMOVE_RECURSE "${WORK}")
if(NOT status EQUAL 0 OR NOT after STREQUAL "abCDEfgh")
  message(FATAL_ERROR "exit status ${status}, target now '${after}'\n${out}${err}")
endif()
