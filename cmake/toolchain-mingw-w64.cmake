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

# The Qt for Windows that scripts/build-qt-windows builds into the user's
# cache folder (or VIVEDEZOV_QT_WINDOWS): when it is complete, the build has
# the window too. Debian's own Qt runs the host tools (moc, rcc, uic).
if(DEFINED ENV{VIVEDEZOV_QT_WINDOWS})
  set(VIVEDEZOV_QT_WINDOWS $ENV{VIVEDEZOV_QT_WINDOWS})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(VIVEDEZOV_QT_WINDOWS $ENV{XDG_CACHE_HOME}/vivedezov/qt-6.4.2-mingw)
else()
  set(VIVEDEZOV_QT_WINDOWS $ENV{HOME}/.cache/vivedezov/qt-6.4.2-mingw)
endif()
set(VIVEDEZOV_QT_WINDOWS_FOUND OFF)
if(EXISTS ${VIVEDEZOV_QT_WINDOWS}/vivedezov-qt-complete)
  set(VIVEDEZOV_QT_WINDOWS_FOUND ON)
  if(NOT VIVEDEZOV_QT_WINDOWS IN_LIST CMAKE_FIND_ROOT_PATH)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${VIVEDEZOV_QT_WINDOWS})
  endif()
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# A static runtime: the .exe files need no MinGW DLLs beside them (the Qt
# DLLs of the window bring the ones they were linked against).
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
