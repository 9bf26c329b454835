# What the window needs beside vivedezov.exe on Windows: the Qt DLLs it uses,
# the platform and style plugins in their subfolders, and the MinGW runtime
# DLLs the Qt DLLs were linked against (the project's own programs link the
# runtime statically). The target vivedezov_windows_runtime copies them into
# the folder vivedezov.exe is built in, which the tests under Wine load their
# DLLs and plugins from too; packaging/windows.cmake installs the same lists.

set(VIVEDEZOV_WINDOWS_RUNTIME_DIR ${PROJECT_BINARY_DIR}/app)

set(VIVEDEZOV_WINDOWS_DLLS $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  file(REAL_PATH "${path}" path)
  list(APPEND VIVEDEZOV_WINDOWS_DLLS ${path})
endforeach()

# The windows platform draws the window; the offscreen one only serves the
# tests, so it is copied for them but not shipped.
set(VIVEDEZOV_WINDOWS_PLATFORM_PLUGIN $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
set(VIVEDEZOV_WINDOWS_TEST_PLATFORM_PLUGIN $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>)
# The native look of buttons, lists and menus on Windows 7 and later.
set(VIVEDEZOV_WINDOWS_STYLE_PLUGIN $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)

set(dir ${VIVEDEZOV_WINDOWS_RUNTIME_DIR})
add_custom_target(vivedezov_windows_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/platforms ${dir}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VIVEDEZOV_WINDOWS_DLLS} ${dir}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${VIVEDEZOV_WINDOWS_PLATFORM_PLUGIN} ${VIVEDEZOV_WINDOWS_TEST_PLATFORM_PLUGIN} ${dir}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VIVEDEZOV_WINDOWS_STYLE_PLUGIN} ${dir}/styles
  COMMENT "Copying the Qt and MinGW runtime DLLs beside vivedezov.exe"
  VERBATIM)
unset(dir)
