# vivedezov.exe as a Windows program: no console window, the project's icon
# and version information, and the Qt and MinGW DLLs beside it in the build.
find_program(VIVEDEZOV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VIVEDEZOV_ICOTOOL icotool REQUIRED)

# The icon in the sizes Windows shows (title bar, taskbar, Explorer views);
# the largest is kept as PNG inside the icon, as Windows reads it, which keeps
# the icon small.
set(VIVEDEZOV_ICO ${CMAKE_CURRENT_BINARY_DIR}/vivedezov.ico)
set(svg ${PROJECT_SOURCE_DIR}/packaging/vivedezov.svg)
set(pngs)
set(render_commands)
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/vivedezov-${size}.png)
  if(size EQUAL 256)
    list(APPEND pngs --raw=${png})
  else()
    list(APPEND pngs ${png})
  endif()
  list(APPEND render_commands COMMAND ${VIVEDEZOV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
endforeach()
add_custom_command(OUTPUT ${VIVEDEZOV_ICO}
  ${render_commands}
  COMMAND ${VIVEDEZOV_ICOTOOL} --create --output=${VIVEDEZOV_ICO} ${pngs}
  DEPENDS ${svg}
  COMMENT "Making vivedezov.ico from vivedezov.svg"
  VERBATIM)

configure_file(windows/vivedezov.rc.in ${CMAKE_CURRENT_BINARY_DIR}/vivedezov.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vivedezov.rc PROPERTIES OBJECT_DEPENDS ${VIVEDEZOV_ICO})
target_sources(vivedezov PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vivedezov.rc ${VIVEDEZOV_ICO})
set_target_properties(vivedezov PROPERTIES WIN32_EXECUTABLE ON)
add_dependencies(vivedezov vivedezov_windows_runtime)
unset(svg)
unset(pngs)
unset(render_commands)
