# mox_protoc(<out-var>
#   PROTO <file.proto>
#   OUTDIR <directory>
#   [IMPORT_DIRS <dir> ...]
#   [DEPENDS <file> ...])
#
# Compiles one schema with Debian's protoc into <stem>.pb.cc and <stem>.pb.h in
# OUTDIR and sets <out-var> to both. The schema's own directory comes first on
# the import path, so the schema registers under its bare file name
# ("Brelif.proto"); IMPORT_DIRS hold the schemas it imports. The .proto may itself
# be generated (list its producer's output in DEPENDS or build it in the same
# directory).
#
# Each .pb.cc goes into exactly one shared library: a schema registered twice in
# one process stops it.

find_package(Protobuf 3.21 REQUIRED)

function(mox_protoc out_var)
  cmake_parse_arguments(P "" "PROTO;OUTDIR" "IMPORT_DIRS;DEPENDS" ${ARGN})
  get_filename_component(dir ${P_PROTO} DIRECTORY)
  get_filename_component(stem ${P_PROTO} NAME_WE)
  set(includes -I ${dir})
  foreach(d IN LISTS P_IMPORT_DIRS)
    list(APPEND includes -I ${d})
  endforeach()
  set(outputs ${P_OUTDIR}/${stem}.pb.cc ${P_OUTDIR}/${stem}.pb.h)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTDIR}
    COMMAND protobuf::protoc ${includes} --cpp_out=${P_OUTDIR} ${P_PROTO}
    DEPENDS ${P_PROTO} ${P_DEPENDS} protobuf::protoc
    COMMENT "protoc ${stem}.proto"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
