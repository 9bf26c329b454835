# Test registration shared by every folder's tests/ subfolder.
if(VIVEDEZOV_BUILD_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # The system's GoogleTest is built for Linux: build its sources with the
    # same toolchain as the tests instead (Debian's googletest package).
    set(VIVEDEZOV_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VIVEDEZOV_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)  # GoogleTest 1.11 and later name them so already
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Under Wine the first start sets up a fresh Wine prefix, which takes seconds:
# do it once, as a test every other test waits for, so that delay never counts
# against a test's timeout. Wine marks Unix dot-files hidden by default; on
# Windows a leading dot is part of an ordinary name, so the prefix shows them.
if(VIVEDEZOV_BUILD_TESTS AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  add_test(NAME wine_prefix_ready COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  add_test(NAME wine_shows_dot_files
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Wine" /v ShowDotFiles /d Y /f)
  set_tests_properties(wine_shows_dot_files PROPERTIES DEPENDS wine_prefix_ready)
  set_tests_properties(wine_prefix_ready wine_shows_dot_files PROPERTIES TIMEOUT 300 FIXTURES_SETUP wine_prefix)
endif()

# vivedezov_add_gtest(NAME SOURCES... LIBS...)
# A GoogleTest executable whose cases are registered one by one with ctest.
# Cross-built, the executable is one ctest test that runs all its cases: every
# start under an emulator costs time, and listing the cases would start each
# executable once more. The GoogleTest output names any case that fails.
function(vivedezov_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set(environment "VIVEDEZOV_TEST=1")
    if(TARGET vivedezov_windows_runtime)  # a test of Qt Core code loads the Qt DLLs from there
      add_dependencies(${name} vivedezov_windows_runtime)
      list(APPEND environment "WINEPATH=Z:${VIVEDEZOV_WINDOWS_RUNTIME_DIR}")
    endif()
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 300 ENVIRONMENT "${environment}" FIXTURES_REQUIRED wine_prefix)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "VIVEDEZOV_TEST=1")
endfunction()

# vivedezov_add_qtest(NAME SOURCES... LIBS...)
# A Qt Test executable for widget tests. Each run gets the offscreen platform,
# its own settings folder and runtime folder, so no test touches the user's
# real configuration and none needs a display.
function(vivedezov_add_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  set(home "${CMAKE_CURRENT_BINARY_DIR}/${name}.home")
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # Under Wine: the offscreen platform and the DLLs from the window's
    # runtime folder, Qt Test's own DLL from the Qt it was built with; the
    # options under a registry key of the run's own, the data folders those of
    # the build folder's Wine prefix.
    add_dependencies(${name} vivedezov_windows_runtime)
    target_link_libraries(${name} PRIVATE vivedezov_isolated_native_store)
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DHOME=${home} -DEXE=$<TARGET_FILE:${name}> "-DEMULATOR=${emulator}"
        -DRUNTIME=${VIVEDEZOV_WINDOWS_RUNTIME_DIR} -DQT_BIN=$<TARGET_FILE_DIR:Qt6::Test>
        -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env
      QT_QPA_PLATFORM=offscreen
      QTEST_FUNCTION_TIMEOUT=60000
      XDG_CONFIG_HOME=${home}/config
      XDG_DATA_HOME=${home}/data
      XDG_CACHE_HOME=${home}/cache
      XDG_RUNTIME_DIR=${home}/runtime
      HOME=${home}
      ${CMAKE_COMMAND} -DHOME=${home} -DEXE=$<TARGET_FILE:${name}>
      -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 180)
endfunction()
