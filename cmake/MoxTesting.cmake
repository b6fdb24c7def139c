# mox_add_gtest(<name> SOURCES ... LIBS ...): a GoogleTest executable whose
# cases are registered with CTest one by one. A case that could hang bounds its
# own waits (mox/testing/BoundedWait.hpp); the time-out here is the last resort.
if(MOX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The sanitizers' options, which every test of a sanitized build is given.
# Debian's Fast DDS 2.9 deletes some of its own objects (a reader's or writer's
# statistics part) through a base of another size; that report is not ours to
# fix.
set(MOX_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:new_delete_type_mismatch=0")
set(MOX_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")

# mox_sanitizer_test_properties(<out>): the test properties that give a test of
# a sanitized build those options; none in other builds. One variable a
# property: gtest_discover_tests splits a list value into separate properties.
function(mox_sanitizer_test_properties out)
  set(properties)
  if(MOX_SANITIZE OR MOX_BUILD_FUZZERS)
    set(properties ENVIRONMENT "ASAN_OPTIONS=${MOX_ASAN_OPTIONS}"
      ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:${MOX_UBSAN_OPTIONS}")
  endif()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()

function(mox_add_gtest name)
  if(NOT MOX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  mox_sanitizer_test_properties(sanitizer_properties)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 ${sanitizer_properties} ${T_PROPERTIES})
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
    mox_sanitizer_test_properties(sanitizer_properties)
    set_tests_properties(${name}.smoke PROPERTIES TIMEOUT 120 ${sanitizer_properties})
  endif()
endfunction()
