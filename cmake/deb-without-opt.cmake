# CPack post-build script: takes the directory /opt itself out of each
# Debian package that CPack made.  CPack lists every directory above the
# package's files; /opt belongs to no package (base-files makes it), and a
# package that listed it would own it and warn on removal that it is not
# empty.  The data archive is made again from the same files in the same
# order, owned by root and not writable by group or others; the control
# archive is kept as it is.
#
# Uses CPACK_PACKAGE_FILES and, from the project, CPACK_KESTRA_AR,
# CPACK_KESTRA_TAR (GNU tar) and CPACK_KESTRA_GZIP.

function(kestra_run dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "deb-without-opt: ${command} failed (${status}): ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  foreach(tool CPACK_KESTRA_AR CPACK_KESTRA_TAR CPACK_KESTRA_GZIP)
    if(NOT ${tool})
      message(FATAL_ERROR "deb-without-opt: ar, tar and gzip are needed to finish ${deb}")
    endif()
  endforeach()
  set(work "${deb}.parts")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/root")

  kestra_run("${work}" "${CPACK_KESTRA_AR}" t "${deb}")
  string(REGEX REPLACE "\n$" "" members "${out}")
  string(REPLACE "\n" ";" members "${members}")
  if(NOT members STREQUAL "debian-binary;control.tar.gz;data.tar.gz")
    message(FATAL_ERROR "deb-without-opt: ${deb} holds [${members}], not the three members "
                        "of a gzip-compressed Debian package")
  endif()
  kestra_run("${work}" "${CPACK_KESTRA_AR}" x "${deb}")

  kestra_run("${work}" "${CPACK_KESTRA_TAR}" -tzf data.tar.gz)
  string(REGEX REPLACE "\n$" "" entries "${out}")
  string(REPLACE "\n" ";" entries "${entries}")
  list(REMOVE_ITEM entries "./opt/" "./")
  string(REPLACE ";" "\n" listing "${entries}")
  file(WRITE "${work}/entries" "${listing}\n")

  kestra_run("${work}" "${CPACK_KESTRA_TAR}" -xpzf data.tar.gz -C root)
  file(REMOVE "${work}/data.tar.gz")
  kestra_run("${work}" "${CPACK_KESTRA_TAR}" --create --file=data.tar --format=gnu
    --owner=0 --group=0 --numeric-owner --mode=go-w --no-recursion
    --directory=root --verbatim-files-from "--files-from=${work}/entries")
  kestra_run("${work}" "${CPACK_KESTRA_GZIP}" -9n data.tar)

  file(REMOVE "${deb}")
  kestra_run("${work}" "${CPACK_KESTRA_AR}" rcD "${deb}" debian-binary control.tar.gz data.tar.gz)
  file(REMOVE_RECURSE "${work}")
endforeach()
