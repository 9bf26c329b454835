# Test registration shared by every folder's tests/ subfolder.
if(VIVEDEZOV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# vivedezov_add_gtest(NAME SOURCES... LIBS...)
# A GoogleTest executable whose cases are registered one by one with ctest.
function(vivedezov_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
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
