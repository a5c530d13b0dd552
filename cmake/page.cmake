# Installs and builds the web page (frontend/) when needed; run as a script:
#   cmake -DNODE=... -DNPM=... -DPAGE_DIR=<repo>/frontend -P cmake/page.cmake
# `npm ci` runs only when package-lock.json (or the Node version) changed since the last install or
# node_modules is missing; `npm run build` only when a page file changed since the last build or
# dist/index.html is missing. The hash each step was last done for is kept beside its output
# (node_modules/.dovrin-install, dist/.dovrin-build; hidden files are not embedded), so every build
# folder shares one page, and a step that failed runs again next time.
cmake_minimum_required(VERSION 3.25)
foreach(var NODE NPM PAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "page.cmake needs -D${var}=...")
  endif()
endforeach()

function(run_in_page)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${PAGE_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "web page: `${shown}` in ${PAGE_DIR} failed (${rc})")
  endif()
endfunction()

# Runs the step (a command in PAGE_DIR) when OUTPUT is missing or STAMP does not hold HASH; the stamp is
# written only after the step succeeded. FORGET names stamps that a new run of this step makes stale.
function(page_step title output stamp hash)
  cmake_parse_arguments(A "" "" "COMMAND;FORGET" ${ARGN})
  set(last "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" last)
  endif()
  if(NOT EXISTS "${output}" OR NOT last STREQUAL hash)
    message(STATUS "web page: ${title}")
    file(REMOVE "${stamp}" ${A_FORGET})
    run_in_page(${A_COMMAND})
    file(WRITE "${stamp}" "${hash}")
  endif()
endfunction()

execute_process(COMMAND "${NODE}" --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(READ "${PAGE_DIR}/package-lock.json" lock)
string(SHA256 install_hash "${node_version}\n${lock}")
set(install_stamp "${PAGE_DIR}/node_modules/.dovrin-install")
set(build_stamp "${PAGE_DIR}/dist/.dovrin-build")
page_step(install "${PAGE_DIR}/node_modules" "${install_stamp}" "${install_hash}"
          COMMAND "${NPM}" ci --no-audit --no-fund FORGET "${build_stamp}")

# Every file that can change the built page: outputs, installed packages, the browser tests, test
# results and dot files are left out.
file(GLOB top RELATIVE "${PAGE_DIR}" LIST_DIRECTORIES true "${PAGE_DIR}/*")
list(REMOVE_ITEM top node_modules dist e2e test-results playwright-report)
set(files "")
foreach(entry IN LISTS top)
  if(entry MATCHES "^\\.")
    continue()
  elseif(IS_DIRECTORY "${PAGE_DIR}/${entry}")
    file(GLOB_RECURSE inside RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/${entry}/*")
    list(FILTER inside EXCLUDE REGEX "(^|/)\\.")
    list(APPEND files ${inside})
  else()
    list(APPEND files "${entry}")
  endif()
endforeach()
list(SORT files)
set(listing "${install_hash}\n")
foreach(f IN LISTS files)
  file(SHA256 "${PAGE_DIR}/${f}" h)
  string(APPEND listing "${h}  ${f}\n")
endforeach()
string(SHA256 build_hash "${listing}")
page_step(build "${PAGE_DIR}/dist/index.html" "${build_stamp}" "${build_hash}" COMMAND "${NPM}" run build)
