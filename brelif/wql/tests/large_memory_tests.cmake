# Read by CTest after the discovered cases: the cases that take gigabytes of
# memory hold the lock "large_memory", so that no two of them run at once, and
# get huge pages from malloc, which make their copies many times faster.
set(large_memory_cases
  RrClientWire.ARequestOverTwoGibibytesIsRefusedBeforeSending)
foreach(case ${large_memory_cases})
  list(FIND brelif_wql_client_test_TESTS ${case} found)
  if(NOT found EQUAL -1)
    set_tests_properties(${case} PROPERTIES RESOURCE_LOCK large_memory ENVIRONMENT GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
  endif()
endforeach()
