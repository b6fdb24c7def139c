# mox_dds_type_support(<target> XML <definition> [PACKAGE <package>] LIBS <libraries>...)
#
# The DDS library of one package: sample structures, their CDR functions and
# type supports, and the type objects, all rendered from the definition into
# the build tree. A SHARED library whose generated include directory is public.
#
# mox_dds_binding(<target> XML <definition> LIBS <libraries>...)
#
# An interface's DDS library: its type support as above, the data adapters of
# its model over the samples, and the entry points over the publish/subscribe
# engine.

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
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${gen}/include> $<INSTALL_INTERFACE:include>)
  target_link_libraries(${target} PUBLIC ${D_LIBS} mox-dds)
  mox_install(TARGETS ${target} HEADERS ${gen}/include)
endfunction()

function(mox_dds_binding target)
  cmake_parse_arguments(D "" "XML" "LIBS" ${ARGN})
  mox_dds_type_support(${target} XML ${D_XML} LIBS ${D_LIBS})
  mox_generate(sources
    XML ${D_XML} OUTDIR ${CMAKE_CURRENT_BINARY_DIR}/gen
    RENDER
      "ddsimpl/adapter.hpp.j2 ddsimpl.structures include/{package}/ddsimpl/{name}.hpp"
      "ddsimpl/adapter.cpp.j2 ddsimpl.structures src/{package}/ddsimpl/{name}.cpp"
      "ps/typesupports.hpp.j2 once include/{package}/ps/TypeSupports.hpp"
      "dds/entrypoints.cpp.j2 once src/{package}DdsEntryPoints.cpp")
  target_sources(${target} PRIVATE ${sources})
  target_link_libraries(${target} PUBLIC mox-ps-dds)
endfunction()
