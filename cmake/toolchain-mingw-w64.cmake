# Cross-builds 64-bit Windows executables with Debian's mingw-w64 (the POSIX
# thread model, so std::thread and std::mutex work) and runs them under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VIVEDEZOV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VIVEDEZOV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VIVEDEZOV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VIVEDEZOV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VIVEDEZOV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: the .exe files need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and try_run start the executables through Wine, in a Wine prefix of
# the build folder's own, so a build never touches the user's ~/.wine.
# WINEDEBUG=-all keeps Wine's diagnostics out of the test output.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VIVEDEZOV_WINE wine)
  if(VIVEDEZOV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${VIVEDEZOV_WINE})
  endif()
endif()
