# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DREADME=... -DGENERATOR=...
#       -DCXX_COMPILER=... [-DCXX_FLAGS=...] -DTOPIC=...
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
function(build_project what source binary)
  step("Configuring ${what}" ${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
  step("Building ${what}" ${CMAKE_COMMAND} --build ${binary})
endfunction()

# The first fenced block of `language` in the README's text from `heading` on.
function(readme_block heading language out)
  file(READ ${README} text)
  string(FIND "${text}" "${heading}" at)
  string(SUBSTRING "${text}" ${at} -1 text)
  set(fence "```${language}\n")
  string(FIND "${text}" "${fence}" start)
  if(at EQUAL -1 OR start EQUAL -1)
    message(FATAL_ERROR "No ${language} block under \"${heading}\" in ${README}")
  endif()
  string(LENGTH "${fence}" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "```" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

build_project("the consumer" ${CONSUMER_DIR} ${WORK_DIR}/consumer)
# The binding libraries are found by name next to the installed libmox, as the
# middleware finds them; the build tree is not on any path.
step("Running the consumer" ${WORK_DIR}/consumer/consumer)

# The README's example project, as it stands there, on a topic of its own.
set(heading "### Installing and using the libraries")
readme_block("${heading}" cmake lists)
readme_block("${heading}" cpp main)
file(WRITE ${WORK_DIR}/readme-app/CMakeLists.txt "${lists}")
file(WRITE ${WORK_DIR}/readme-app/main.cpp "${main}")
build_project("the README's example" ${WORK_DIR}/readme-app ${WORK_DIR}/readme-app/build)
# Off domain 0, the default of every DDS application on the host, on a domain
# of the tests' range (mox/testing/TestDomain.hpp), drawn for this run.
string(RANDOM LENGTH 4 ALPHABET 0123456789 draw)
math(EXPR domain "102 + ${draw} % 128")
step("Running the README's example" ${WORK_DIR}/readme-app/build/app dds.ps://${domain}/${TOPIC})
# The installed Python modules import from the prefix alone and reach the
# installed binding libraries through the installed middleware.
step("Importing the installed Python modules" ${CMAKE_COMMAND} -E env ${PYTHON_ENV} PYTHONPATH=${prefix}/${PYTHON_DIR}
  ${PYTHON} -s -c "import pymoxcpp, ModKivif, ModVantif, ModBrelif, ModBrelvuskif as B
m = pymoxcpp.QarFactory().getMox(pymoxcpp.Uri('wql://127.0.0.1:1/Installed'))
e = ModBrelif.BRELIf.PsStatusSv.staticCreateDataEntity(m)
e.setPact_safety_status(7)
assert e.clone().getPact_safety_status() == 7
assert ModBrelif.__file__.startswith('${prefix}'), ModBrelif.__file__")
