# Runs one replay scenario (see CMakeLists.txt). "@DIR@" in the arguments stands for this folder, for
# settings files kept beside the scenarios. On a difference the output is kept at ACTUAL and compared
# line by line.
file(STRINGS ${INPUT} first LIMIT_COUNT 1)
set(args "")
if(first MATCHES "^# args: (.*)$")
  string(REPLACE "@DIR@" "${SETTINGS_DIR}" line "${CMAKE_MATCH_1}")
  separate_arguments(args UNIX_COMMAND "${line}")
endif()
execute_process(COMMAND ${PROBE} replay ${args}
  INPUT_FILE ${INPUT}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
set(wanted_status 0)
if(expected MATCHES "{\"line\":")
  set(wanted_status 1)
endif()
if(NOT actual STREQUAL expected)
  file(WRITE ${ACTUAL} "${actual}")
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "output differs from ${EXPECTED} (kept at ${ACTUAL}):\n${difference}\n${errors}")
endif()
if(NOT status EQUAL wanted_status)
  message(FATAL_ERROR "exit status ${status}, expected ${wanted_status}\n${errors}")
endif()
