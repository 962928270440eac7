# qtoss_add_library(name SOURCES ... LIBS ...)
#   A static library of one folder, linked with the shared options.
function(qtoss_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC qtoss_options ${ARG_LIBS})
endfunction()

# qtoss_add_test(name SOURCES ... LIBS ...)
#   One GoogleTest binary, registered with CTest test by test.
function(qtoss_add_test name)
  if(NOT QTOSS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qtoss_options qtoss_testing ${ARG_LIBS}
                        GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
