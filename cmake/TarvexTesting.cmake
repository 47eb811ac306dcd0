# tarvex_add_test(name SOURCES ... LIBS ... [CORE] [PROCESSORS n]): one test program, every case its
# own ctest entry (so process-wide singletons start fresh in each). CORE builds the core libraries
# the bridge tests load; the test main points the bridge at the folder they are built in.
# PROCESSORS tells ctest how many cores a case keeps busy (cases that run several installations or
# media engines at once), so that a parallel run does not start more work than the machine has.
function(tarvex_add_test name)
  cmake_parse_arguments(ARG "CORE" "PROCESSORS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarvex_test_main ${ARG_LIBS})
  if(ARG_CORE)
    add_dependencies(${name} tarvex_core tarvex_core_testing tarvex_core_mismatch)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 PROCESSORS ${ARG_PROCESSORS})
endfunction()
