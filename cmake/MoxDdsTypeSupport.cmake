# mox_dds_type_support(<target> XML <definition> [PACKAGE <package>] LIBS <libraries>...)
#
# The DDS library of one package: sample structures, their CDR functions and
# type supports, and the type objects, all rendered from the definition into
# the build tree. A SHARED library whose generated include directory is public.

find_package(fastrtps REQUIRED)

function(mox_dds_type_support target)
  cmake_parse_arguments(D "" "XML;PACKAGE" "LIBS" ${ARGN})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/gen)
  set(package_args)
  if(D_PACKAGE)
    set(package_args PACKAGE ${D_PACKAGE})
  endif()
  mox_generate(sources
    XML ${D_XML} ${package_args} OUTDIR ${gen}
    RENDER
      "dds/sample.hpp.j2 dds.structures include/{package}/dds/{name}.hpp"
      "dds/enum.hpp.j2 enum include/{package}/dds/{name}.hpp"
      "dds/cdr.hpp.j2 dds.structures include/{package}/dds/{name}Cdr.hpp"
      "dds/cdr.cpp.j2 once src/{package}Cdr.cpp"
      "dds/pubsubtype.hpp.j2 dds.structures include/{package}/dds/{name}PubSubType.hpp"
      "dds/pubsubtype.cpp.j2 once src/{package}PubSubTypes.cpp"
      "dds/typeobject.hpp.j2 once include/{package}/dds/TypeObjectSupport.hpp"
      "dds/typeobject.cpp.j2 once src/{package}TypeObjectSupport.cpp")
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} PUBLIC ${gen}/include)
  target_link_libraries(${target} PUBLIC ${D_LIBS} mox-core mox-cdr fastrtps)
endfunction()
