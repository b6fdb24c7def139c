# mox_generate(<out-var>
#   XML <interface definition>
#   [SIDE <side table>] [PACKAGE <package>]
#   OUTDIR <directory>
#   RENDER "<template> <per> <pattern>" ...)
#
# Renders templates of codegen/ for the interface and sets <out-var> to the list
# of generated files. The outputs are known at configure time; editing the
# definition re-runs the configuration (types may come or go), editing a
# template or the generator re-renders.

set(MOX_CODEGEN_DIR ${CMAKE_CURRENT_LIST_DIR}/../codegen)
get_filename_component(MOX_CODEGEN_DIR ${MOX_CODEGEN_DIR} ABSOLUTE)

function(mox_generate out_var)
  cmake_parse_arguments(G "" "XML;SIDE;PACKAGE;OUTDIR" "RENDER" ${ARGN})
  set(args --xml ${G_XML} --outdir ${G_OUTDIR})
  set(deps ${G_XML})
  if(G_SIDE)
    list(APPEND args --side ${G_SIDE})
    list(APPEND deps ${G_SIDE})
  endif()
  if(G_PACKAGE)
    list(APPEND args --package ${G_PACKAGE})
  endif()
  foreach(r IN LISTS G_RENDER)
    list(APPEND args --render "${r}")
  endforeach()

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deps})
  execute_process(
    COMMAND ${MOX_PYTHON} ${MOX_CODEGEN_DIR}/generate.py ${args} --list
    OUTPUT_VARIABLE outputs
    ERROR_VARIABLE err
    RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${err}")
  endif()

  file(GLOB_RECURSE templates CONFIGURE_DEPENDS ${MOX_CODEGEN_DIR}/templates/*.j2)
  file(GLOB_RECURSE generator CONFIGURE_DEPENDS ${MOX_CODEGEN_DIR}/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${MOX_PYTHON} ${MOX_CODEGEN_DIR}/generate.py ${args}
    DEPENDS ${deps} ${templates} ${generator}
    COMMENT "Generating from ${G_XML}"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
