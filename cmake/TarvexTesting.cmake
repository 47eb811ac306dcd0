# tarvex_add_test(name SOURCES ... LIBS ... [CORE] [PROCESSORS n] [TIMEOUT s]): one test program, every case its
# own ctest entry (so process-wide singletons start fresh in each). CORE builds the core libraries
# the bridge tests load; the test main points the bridge at the folder they are built in.
# PROCESSORS tells ctest how many cores a case keeps busy (cases that run several installations or
# media engines at once), so that a parallel run does not start more work than the machine has.
# TIMEOUT (seconds, 120 unless given) is each case's limit.
function(tarvex_add_test name)
  cmake_parse_arguments(ARG "CORE" "PROCESSORS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarvex_test_main ${ARG_LIBS})
  if(ARG_CORE)
    add_dependencies(${name} tarvex_core tarvex_core_testing tarvex_core_mismatch)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS})
endfunction()
