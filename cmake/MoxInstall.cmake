# mox_install(TARGETS <target>... [HEADERS <directory>...] [HEADER_FILES <file>...])
#
# Installs the targets into the package's export set (MoxInterfaces::<target>)
# and their public headers below include/: the directories' headers (the
# tree below each directory kept), and single header files. Every target's
# include directory when installed is include/.

include(GNUInstallDirs)

function(mox_install)
  cmake_parse_arguments(I "" "" "TARGETS;HEADERS;HEADER_FILES" ${ARGN})
  install(TARGETS ${I_TARGETS} EXPORT MoxInterfacesTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(dir IN LISTS I_HEADERS)
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
  endforeach()
  if(I_HEADER_FILES)
    install(FILES ${I_HEADER_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()
