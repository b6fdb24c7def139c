# mox_add_gtest(<name> SOURCES ... LIBS ...): a GoogleTest executable whose
# cases are registered with CTest one by one. A case that could hang bounds its
# own waits (mox/testing/BoundedWait.hpp); the time-out here is the last resort.
if(MOX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(mox_add_gtest name)
  if(NOT MOX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 ${T_PROPERTIES})
endfunction()

# mox_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir>): a libFuzzer target,
# built only with MOX_BUILD_FUZZERS into <build>/fuzz, and a test that runs it
# briefly over its seed corpus. New inputs go to a directory of the build,
# never into the committed corpus.
function(mox_add_fuzzer name)
  if(NOT MOX_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(MOX_BUILD_TESTS)
    set(found ${CMAKE_BINARY_DIR}/fuzz/${name}.found)
    file(MAKE_DIRECTORY ${found})
    add_test(NAME ${name}.smoke COMMAND ${name} -runs=2000 -seed=1 ${found} ${F_CORPUS})
    # Debian's Fast DDS 2.9 deletes some of its own objects through a base of another size.
    set_tests_properties(${name}.smoke PROPERTIES TIMEOUT 120
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
endfunction()
