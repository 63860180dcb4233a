# The installation and its packages.
#
# The tool looks for its files in its own directory and in the DB directory
# beside it, so an installation by cmake --install is one self-contained
# tree (component kestra):
#
#   PREFIX/bin/kestra          the tool
#   PREFIX/bin/kestra-cmd      its command interpreter (POSIX only; Windows
#                              has its own)
#   PREFIX/DB/                 empty: a site puts its DBD and IMP files here
#   PREFIX/share/man/man1/     kestra(1) and kestra-cmd(1) (POSIX only)
#   PREFIX/share/doc/kestra/   README.md and LICENSE (POSIX only)
#
# The Windows ZIP holds the same tree with README.txt and LICENSE.txt at
# its top and the page for Windows users as doc/kestra.html, no folder above them,
# so that it unpacks into the folder the user picks.
#
# The Debian package (component debian, which only cpack installs) keeps the
# programs in /opt/kestra/bin and puts everything a site adds in
# /var/opt/kestra, which the package makes and never ships, so that an
# upgrade, a removal and a purge leave the site's files alone:
#
#   /opt/kestra/bin/kestra, kestra-cmd       the programs
#   /opt/kestra/bin/TARVO -> /var/opt/kestra/bin/TARVO   the site's converter
#   /opt/kestra/DB -> /var/opt/kestra/DB     the site's DBD and IMP files
#   /usr/bin/kestra, kestra-cmd              links to the programs
#   /usr/share/man/man1/*.1.gz               the manual pages
#   /usr/share/doc/kestra/                   README.md, copyright, changelog.gz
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
set(KESTRA_DEB_COMPONENT debian)
set(KESTRA_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/debian)

install(TARGETS kestra RUNTIME DESTINATION bin COMPONENT ${KESTRA_COMPONENT})

# An empty directory: DIRECTORY with no source directories creates only
# the destination.
install(DIRECTORY DESTINATION DB COMPONENT ${KESTRA_COMPONENT})

if(WIN32)
  # For Windows users: a few lines at the top, and the page for Windows,
  # which any browser opens; nothing of the POSIX host.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .
    COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
    COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/doc/windows.html DESTINATION doc RENAME kestra.html
    COMPONENT ${KESTRA_COMPONENT})
else()
  install(TARGETS kestra-cmd RUNTIME DESTINATION bin COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/man/kestra.1 ${CMAKE_SOURCE_DIR}/man/kestra-cmd.1
    DESTINATION share/man/man1 COMPONENT ${KESTRA_COMPONENT})
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
    DESTINATION share/doc/kestra COMPONENT ${KESTRA_COMPONENT})

  # The Debian layout, relative to the packaging root /.  The programs come
  # from the install rules; the links, the compressed pages and the
  # package's documents from debian-tree.cmake at install time.
  install(TARGETS kestra kestra-cmd RUNTIME DESTINATION opt/kestra/bin
    COMPONENT ${KESTRA_DEB_COMPONENT} EXCLUDE_FROM_ALL)
  find_program(KESTRA_GZIP gzip)
  install(CODE "
    set(KESTRA_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
    set(KESTRA_WORK_DIR \"${CMAKE_BINARY_DIR}/debian-tree\")
    set(KESTRA_STRIP \"${CMAKE_STRIP}\")
    set(KESTRA_GZIP \"${KESTRA_GZIP}\")"
    COMPONENT ${KESTRA_DEB_COMPONENT} EXCLUDE_FROM_ALL)
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/debian-tree.cmake
    COMPONENT ${KESTRA_DEB_COMPONENT} EXCLUDE_FROM_ALL)
endif()

# ---- CPack ----------------------------------------------------------------

set(CPACK_PACKAGE_NAME kestra)
set(CPACK_PACKAGE_VENDOR "Kestra Software")
set(CPACK_PACKAGE_CONTACT "KESTRA developers <kestra@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "migrates an Ostrel project into a new Wendle project")
set(CPACK_PACKAGE_DESCRIPTION
  "KESTRA creates a Wendle project directory with its type and instance\n"
  "databases, seeds them with the DBD and IMP files installed beside the\n"
  "tool, and runs the converter TARVO on each.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL ${KESTRA_COMPONENT})
  set(CPACK_PACKAGE_FILE_NAME kestra-${PROJECT_VERSION}-win64)
  # No folder above bin\ and DB\: unpacked into C:\KESTRA, the tool is
  # C:\KESTRA\bin\kestra.exe.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  # Only the Debian layout, as one package: not the tree of cmake --install,
  # nor anything that a subproject might install.
  set(CPACK_COMPONENTS_ALL ${KESTRA_DEB_COMPONENT})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${KESTRA_PACKAGING}/preinst ${KESTRA_PACKAGING}/postinst ${KESTRA_PACKAGING}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  find_program(KESTRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KESTRA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  # base-files makes /opt; a package that shipped it too would own it, and
  # its removal would warn that /opt is not empty.
  find_program(KESTRA_TAR tar)
  set(CPACK_KESTRA_AR ${CMAKE_AR})
  set(CPACK_KESTRA_TAR ${KESTRA_TAR})
  set(CPACK_KESTRA_GZIP ${KESTRA_GZIP})
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-without-opt.cmake)
  if(CMAKE_VERSION VERSION_LESS 3.19)
    message(WARNING "CPack ${CMAKE_VERSION} runs no post-build script, so the Debian package "
                    "will list /opt itself; CMake 3.19 or later leaves it out")
  endif()
endif()

include(CPack)
