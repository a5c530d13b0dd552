# Helpers shared by every subsystem's CMakeLists.txt.

# dovrin_library(NAME SOURCES... [DEPS libs...])
# A static library whose headers are included from the repository root ("proto/control.h").
function(dovrin_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# dovrin_unity(TARGET...)
# Compiles each target's sources in batches of DOVRIN_UNITY_BATCH, one unit a batch (with DOVRIN_UNITY on).
# For targets whose sources each parse the same heavy headers and emit the same inline functions and
# template instances (the state and its event's variant, GoogleTest's machinery): a batch takes about a
# third of the CPU its sources take one by one. Names at namespace scope must then differ between the
# target's sources, anonymous namespaces included.
function(dovrin_unity)
  if(DOVRIN_UNITY)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DOVRIN_UNITY_BATCH})
  endif()
endfunction()

# dovrin_test(NAME SOURCES... [DEPS libs...] [LABELS labels...] [PREFIX text])
# A GoogleTest executable; every TEST in it becomes one ctest entry (its name after PREFIX, when given).
function(dovrin_test name)
  cmake_parse_arguments(A "" "TIMEOUT;PREFIX" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Tests find the source tree, the build tree and the models through the environment; the values are
  # compiled in (cmake/test_env.cpp) because discovered tests take only one environment entry.
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/test_env.cpp)
  # test_env.cpp is the same in every program, so it stays a unit of its own that the compiler cache answers.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/cmake/test_env.cpp TARGET_DIRECTORY ${name}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  dovrin_unity(${name})
  target_compile_definitions(${name} PRIVATE
    DOVRIN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    DOVRIN_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DOVRIN_TEST_MODELS_DIR="${DOVRIN_EMBEDDED_MODELS_DIR}")
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    TEST_PREFIX "${A_PREFIX}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# dovrin_bench(NAME SOURCES... [DEPS libs...])
# A Google Benchmark executable; scripts/bench.sh runs them all.
function(dovrin_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY DOVRIN_BENCHES ${name})
endfunction()

# dovrin_fuzz(NAME SOURCES... [DEPS libs...])
# A libFuzzer target (only with -DDOVRIN_FUZZ=ON and clang); scripts/fuzz.sh runs them all.
function(dovrin_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_property(GLOBAL APPEND PROPERTY DOVRIN_FUZZERS ${name})
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${name})
endfunction()
