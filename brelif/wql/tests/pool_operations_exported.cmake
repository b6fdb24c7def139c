# cmake -DNM=<nm> -DLIBRARY=<shared library> -P pool_operations_exported.cmake
# Fails unless the library defines and exports every task-queue operation of
# the middleware server's pool: it must not count on the middleware for them.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
set(missing "")
foreach(operation "closed()" "close()" "submit(boost::detail::nullary_function<void ()>&&)" "try_executing_one()")
  string(FIND "${symbols}" " tarn::mox::rr::detail::pollable_thread_pool::${operation}\n" at)
  if(at EQUAL -1)
    list(APPEND missing "${operation}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${LIBRARY} does not export the pool operations: ${missing}")
endif()
