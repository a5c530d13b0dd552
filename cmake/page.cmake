# Installs and builds the web page (frontend/) when needed; run as a script:
#   cmake -DNODE=... -DNPM=... -DPAGE_DIR=<repo>/frontend [-DPATH_OUT=FILE] -P cmake/page.cmake
# NODE and NPM are the machine's; where that Node.js is older than the page's tools need, the Node.js
# and npm pinned in cmake/page-node/ are fetched first and do the rest (cmake/page_node.cmake). With
# PATH_OUT it only makes sure of the Node.js and writes to FILE the folder to put first on PATH for
# the page's own commands (empty when the machine's Node.js is the one).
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

include("${CMAKE_CURRENT_LIST_DIR}/page_node.cmake")

function(run_in dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "web page: `${shown}` in ${dir} failed (${rc})")
  endif()
endfunction()

# Runs the step (a command in DIR, else PAGE_DIR) when OUTPUT is missing or STAMP does not hold HASH;
# the stamp is written only after the step succeeded. FORGET names stamps that a new run of this step
# makes stale.
function(page_step title output stamp hash)
  cmake_parse_arguments(A "" "DIR" "COMMAND;FORGET" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR "${PAGE_DIR}")
  endif()
  set(last "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" last)
  endif()
  if(NOT EXISTS "${output}" OR NOT last STREQUAL hash)
    message(STATUS "web page: ${title}")
    file(REMOVE "${stamp}" ${A_FORGET})
    run_in("${A_DIR}" ${A_COMMAND})
    file(WRITE "${stamp}" "${hash}")
  endif()
endfunction()

function(node_version_of node out)
  execute_process(COMMAND "${node}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

node_version_of("${NODE}" node_version)
dovrin_page_node_fits("${node_version}" node_fits)
set(path_first "")
if(NOT node_fits)
  # The pinned Node.js and npm, installed by the machine's npm (Debian 12's npm 9 does it) as the
  # only packages of a folder of their own, each checked against the integrity in the lock.
  dovrin_page_node_pinned(pinned_node pinned_npm)
  cmake_host_system_information(RESULT arch QUERY OS_PLATFORM)
  if(NOT arch STREQUAL "x86_64")
    message(FATAL_ERROR "web page: ${NODE} is Node.js ${node_version}, older than the page's tools need "
                        "(${DOVRIN_PAGE_NODE_NEED}), and the Node.js the build can fetch runs on x86_64 only: "
                        "install Node.js 20.19 or newer with npm and build again.")
  endif()
  set(tool_dir "${PAGE_DIR}/${DOVRIN_PAGE_NODE_SUBDIR}")
  set(path_first "${tool_dir}/node_modules/.bin")
  file(MAKE_DIRECTORY "${tool_dir}")
  foreach(f package.json package-lock.json)
    file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/page-node/${f}" "${tool_dir}/${f}" ONLY_IF_DIFFERENT)
  endforeach()
  file(SHA256 "${tool_dir}/package-lock.json" tool_hash)
  page_step("Node.js ${pinned_node} and npm ${pinned_npm} from the npm registry into ${tool_dir} (${NODE} is \
Node.js ${node_version}, older than the page's tools need: ${DOVRIN_PAGE_NODE_NEED})"
            "${path_first}/node" "${tool_dir}/.dovrin-install" "${tool_hash}"
            DIR "${tool_dir}" COMMAND "${NPM}" ci --no-audit --no-fund)
  set(NODE "${path_first}/node")
  set(NPM "${path_first}/npm")
  node_version_of("${NODE}" node_version)
  if(NOT node_version STREQUAL "v${pinned_node}")
    message(FATAL_ERROR "web page: ${NODE} says `${node_version}`, not v${pinned_node}: "
                        "remove ${tool_dir} and build again")
  endif()
  # The page's scripts run `node` and the tools' own commands from PATH.
  set(ENV{PATH} "${path_first}:$ENV{PATH}")
endif()
if(DEFINED PATH_OUT)
  file(WRITE "${PATH_OUT}" "${path_first}")
  return()
endif()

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
