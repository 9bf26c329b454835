# Runs EXE inside a fresh HOME folder (settings, data, runtime dirs below it).
# The runtime folder must be private (0700) or Qt warns on every start.
file(REMOVE_RECURSE "${HOME}")
file(MAKE_DIRECTORY "${HOME}/config" "${HOME}/data" "${HOME}/cache")
file(MAKE_DIRECTORY "${HOME}/runtime")
file(CHMOD "${HOME}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${EXE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} failed: ${rc}")
endif()
