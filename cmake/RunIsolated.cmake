# Runs EXE inside a fresh HOME folder (settings, data, runtime dirs below it).
# The runtime folder must be private (0700) or Qt warns on every start.
# With EMULATOR (a Windows test under Wine, its words joined by "|"), the
# test gets the offscreen platform, fonts and its DLLs through Wine's WINE*
# variables: Wine keeps the Unix QT_* variables from Windows programs.
file(REMOVE_RECURSE "${HOME}")
file(MAKE_DIRECTORY "${HOME}/config" "${HOME}/data" "${HOME}/cache")
file(MAKE_DIRECTORY "${HOME}/runtime")
file(CHMOD "${HOME}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(command "${EXE}")
if(EMULATOR)
  string(REPLACE "|" ";" command "${EMULATOR};${EXE}")
  set(ENV{WINEPATH} "Z:${RUNTIME};Z:${QT_BIN}")
  set(ENV{WINEQT_PLUGIN_PATH} "Z:${RUNTIME}")
  set(ENV{WINEQT_QPA_PLATFORM} offscreen)
  set(ENV{WINEQT_QPA_FONTDIR} "Z:/usr/share/fonts/truetype/dejavu")
  set(ENV{WINEQT_FORCE_STDERR_LOGGING} 1)
  set(ENV{QTEST_FUNCTION_TIMEOUT} 120000)
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} failed: ${rc}")
endif()
