# The installation and its packages.
#
# The tool looks for its files in its own directory and in the DB directory
# beside it, so an installation is one self-contained tree:
#
#   PREFIX/bin/kestra          the tool
#   PREFIX/bin/kestra-cmd      its command interpreter (POSIX only; Windows
#                              has its own)
#   PREFIX/DB/                 empty: a site puts its DBD and IMP files here
#   PREFIX/share/man/man1/     kestra(1) and kestra-cmd(1) (POSIX only)
#
# The stand-in converter and the sample files are left out on purpose: a
# site installs its own converter beside the tool, and sample databases
# would be copied into every new project.
#
#   cmake --install BUILD [--prefix DIR]     lay the tree out (default /opt/kestra)
#   cd BUILD && cpack -G DEB                 Debian package (POSIX build)
#   cd BUILD && cpack -G ZIP                 ZIP archive (Windows cross build)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/kestra CACHE PATH "Where cmake --install lays KESTRA out" FORCE)
endif()

set(KESTRA_COMPONENT kestra)

install(TARGETS kestra RUNTIME DESTINATION bin COMPONENT ${KESTRA_COMPONENT})

# An empty directory: DIRECTORY with no source directories creates only
# the destination.
install(DIRECTORY DESTINATION DB COMPONENT ${KESTRA_COMPONENT})

if(WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT ${KESTRA_COMPONENT})
else()
  install(TARGETS kestra-cmd RUNTIME DESTINATION bin COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/man/kestra.1 ${CMAKE_SOURCE_DIR}/man/kestra-cmd.1
    DESTINATION share/man/man1 COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/kestra
    COMPONENT ${KESTRA_COMPONENT})
endif()

# ---- CPack ----------------------------------------------------------------

set(CPACK_PACKAGE_NAME kestra)
set(CPACK_PACKAGE_VENDOR "KESTRA developers")
set(CPACK_PACKAGE_CONTACT "KESTRA developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Migrates an Ostrel project into a new Wendle project")
set(CPACK_PACKAGE_DESCRIPTION
  "KESTRA creates a Wendle project directory with its type and instance\n"
  "databases, seeds them with the DBD and IMP files installed beside the\n"
  "tool, and runs the converter TARVO on each.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
# Only the tool's own files: nothing that a subproject might install.
set(CPACK_COMPONENTS_ALL ${KESTRA_COMPONENT})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestra-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/kestra)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KESTRA developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  find_program(KESTRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KESTRA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
