# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=...
#       -DCXX_COMPILER=... [-DCXX_FLAGS=...]
#       -DPYTHON=... -DPYTHON_DIR=... [-DPYTHON_ENV=...] -P run.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

step("Installing the build" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
step("Configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
step("Building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
# The binding libraries are found by name next to the installed libmox, as the
# middleware finds them; the build tree is not on any path.
step("Running the consumer" ${WORK_DIR}/consumer/consumer)
# The installed Python modules import from the prefix alone and reach the
# installed binding libraries through the installed middleware.
step("Importing the installed Python modules" ${CMAKE_COMMAND} -E env ${PYTHON_ENV} PYTHONPATH=${prefix}/${PYTHON_DIR}
  ${PYTHON} -s -c "import pymoxcpp, ModKivif, ModVantif, ModBrelif, ModBrelvuskif as B
m = pymoxcpp.QarFactory().getMox(pymoxcpp.Uri('wql://127.0.0.1:1/Installed'))
e = ModBrelif.BRELIf.PsStatusSv.staticCreateDataEntity(m)
e.setPact_safety_status(7)
assert e.clone().getPact_safety_status() == 7
assert ModBrelif.__file__.startswith('${prefix}'), ModBrelif.__file__")
