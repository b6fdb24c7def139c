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
