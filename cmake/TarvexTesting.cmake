# tarvex_add_test(name SOURCES ... LIBS ... [CORE]): one test program, every case its own ctest
# entry (so process-wide singletons start fresh in each). CORE builds the core libraries the
# bridge tests load; the test main points the bridge at the folder they are built in.
function(tarvex_add_test name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarvex_test_main ${ARG_LIBS})
  if(ARG_CORE)
    add_dependencies(${name} tarvex_core tarvex_core_testing tarvex_core_mismatch)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
endfunction()
