# Writes the header that names the revision the program is built from, run at every build:
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P git_revision.cmake
# The header holds `#define DOVRIN_GIT_HASH "<first 7 hex digits of HEAD>"` ("0000000" outside a git
# checkout). It is rewritten only when its text changes, so a build at the same revision recompiles
# nothing and the one unit that includes it keeps its compiler-cache hits.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT hash MATCHES "^[0-9a-f]+$")
  set(hash "0000000")
endif()
string(SUBSTRING "${hash}" 0 7 hash)
set(text "// Generated at build time by cmake/git_revision.cmake.\n#define DOVRIN_GIT_HASH \"${hash}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
