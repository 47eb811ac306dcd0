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

# tarvex_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target for a reader of outside input,
# built only with -DTARVEX_BUILD_FUZZERS=ON and clang (-DCMAKE_CXX_COMPILER=clang++). Sources
# listed here carry the fuzzer's coverage; libraries linked do not.
function(tarvex_add_fuzzer name)
  if(NOT TARVEX_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
