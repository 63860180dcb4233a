# Build-time script: renders the manual page INPUT as HTML into OUTPUT with
# mandoc (KESTRA_MANDOC).  The page is written whole or not at all.
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${KESTRA_MANDOC}" -Thtml "${INPUT}" OUTPUT_FILE "${OUTPUT}.tmp"
  ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "mandoc could not render ${INPUT} (${status}): ${err}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
