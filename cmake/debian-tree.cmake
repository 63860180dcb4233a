# Install-time script of the Debian package's layout (component debian):
# everything in it but the programs, which the install rules put in
# opt/kestra/bin before this runs.  Paths are under the packaging root,
# $DESTDIR$CMAKE_INSTALL_PREFIX.
#
# Set by the install rule before it: KESTRA_SOURCE_DIR, KESTRA_WORK_DIR (a
# scratch directory in the build tree), KESTRA_STRIP and KESTRA_GZIP.

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(packaging "${KESTRA_SOURCE_DIR}/packaging/debian")
set(work "${KESTRA_WORK_DIR}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# Runs a command; a failure stops the packaging with its output.
function(kestra_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "debian-tree: ${command} failed (${status}): ${out}")
  endif()
endfunction()

# Compresses FILE into DIR/NAME.gz as Debian wants: best compression, no
# name or time stamp inside.
function(kestra_gzip file dir name)
  if(NOT KESTRA_GZIP)
    message(FATAL_ERROR "debian-tree: gzip is needed to compress ${name} (apt-get install gzip)")
  endif()
  execute_process(COMMAND "${KESTRA_GZIP}" -9n -c "${file}" OUTPUT_FILE "${work}/${name}.gz"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian-tree: gzip could not compress ${file} (${status})")
  endif()
  kestra_install_file("${work}/${name}.gz" "${dir}")
endfunction()

# file(INSTALL) puts DESTDIR in front of the destination itself.
function(kestra_install_file file dir)
  file(INSTALL "${file}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${dir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The compiler's identification notes, which Debian's own packages drop.
foreach(program kestra kestra-cmd)
  kestra_run("${KESTRA_STRIP}" --remove-section=.comment "${root}/opt/kestra/bin/${program}")
endforeach()

# Links between top-level directories are absolute, as Debian policy asks.
# The two into /var/opt/kestra dangle until the site's files are there.
file(MAKE_DIRECTORY "${root}/usr/bin")
foreach(program kestra kestra-cmd)
  file(CREATE_LINK "/opt/kestra/bin/${program}" "${root}/usr/bin/${program}" SYMBOLIC)
endforeach()
file(CREATE_LINK /var/opt/kestra/bin/TARVO "${root}/opt/kestra/bin/TARVO" SYMBOLIC)
file(CREATE_LINK /var/opt/kestra/DB "${root}/opt/kestra/DB" SYMBOLIC)

foreach(page kestra kestra-cmd)
  kestra_gzip("${KESTRA_SOURCE_DIR}/man/${page}.1" usr/share/man/man1 "${page}.1")
endforeach()

set(doc usr/share/doc/kestra)
kestra_install_file("${KESTRA_SOURCE_DIR}/README.md" "${doc}")
kestra_gzip("${packaging}/changelog" "${doc}" changelog)
file(READ "${packaging}/copyright.head" head)
file(READ "${KESTRA_SOURCE_DIR}/LICENSE" license)
file(WRITE "${work}/copyright" "${head}${license}")
kestra_install_file("${work}/copyright" "${doc}")

configure_file("${packaging}/lintian-overrides" "${work}/kestra" COPYONLY)
kestra_install_file("${work}/kestra" usr/share/lintian/overrides)
