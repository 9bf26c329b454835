# The download for Windows: a ZIP made by `cpack` on the windows preset. Its
# folder holds the stripped programs (and the core host beside them), what the window needs beside
# vivedezov.exe (cmake/WindowsRuntime.cmake), the User's Guide (guide.html),
# fceux's helper script for the emulator in the loop, and the README and the
# licence as text files with Windows line ends. Without the window's Qt it
# holds vivedezov-cli.exe, the guide, the script and the two texts.
install(TARGETS vivedezov-cli RUNTIME DESTINATION .)
install(TARGETS vivedezov-core-host RUNTIME DESTINATION .)  # runs a game's libretro core for the programs
install(FILES ${PROJECT_SOURCE_DIR}/search/vivedezov-fceux.lua DESTINATION .)  # fceux's helper script
set(package_name vivedezov-cli)
if(VIVEDEZOV_BUILD_GUI)
  set(package_name vivedezov)
  install(TARGETS vivedezov RUNTIME DESTINATION .)
  install(FILES ${VIVEDEZOV_WINDOWS_DLLS} DESTINATION .)
  install(FILES ${VIVEDEZOV_WINDOWS_PLATFORM_PLUGIN} DESTINATION platforms)
  install(FILES ${VIVEDEZOV_WINDOWS_STYLE_PLUGIN} DESTINATION styles)
  # The DLLs come with their debugging sections (libstdc++-6.dll is 23 MB with
  # them, 2 MB without): the shipped copies are stripped like the programs.
  install(CODE "
    file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(dll IN LISTS dlls)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
endif()

foreach(text README.md LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/${text} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  get_filename_component(stem ${text} NAME_WE)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${stem}.txt "${content}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${stem}.txt DESTINATION .)
endforeach()

# The User's Guide beside the programs, where the window's Help menu looks.
install(FILES ${VIVEDEZOV_GUIDE_HTML} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "Vivedezov developers")
set(CPACK_PACKAGE_FILE_NAME ${package_name}-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
include(CPack)
