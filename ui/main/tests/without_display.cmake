# Starts the program with no display named in the environment: it must say so
# and exit with 1, not crash.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM "${EXE}"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 30)
if(NOT rc STREQUAL "1")
  message(FATAL_ERROR "expected exit code 1 without a display, got '${rc}'; stderr: ${err}")
endif()
if(NOT err MATCHES "no display found")
  message(FATAL_ERROR "expected a message about the missing display, got: ${err}")
endif()
