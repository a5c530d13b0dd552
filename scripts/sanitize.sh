#!/usr/bin/env bash
# Builds the noise-suppression tests with clang, ASan and UBSan and runs them once; every sanitizer
# finding fails the run. The build folder is the one scripts/fuzz.sh uses too, so the libraries both
# need are compiled once. `build` only builds them and `run` only runs what was built (scripts/test.sh
# runs them beside the fuzz targets' build, which keeps the second core busy while they take one).
# Usage: scripts/sanitize.sh [build|run]   Environment: DOVRIN_SANITIZE_BUILD_DIR (default build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-all}
build=${DOVRIN_SANITIZE_BUILD_DIR:-build-sanitize}
target=client_audio_ns_tests
source scripts/clang.sh
if [ "$mode" != run ]; then
  configure_sanitized "$build" >/dev/null
  cmake --build "$build" -j "$(bash scripts/build-jobs.sh)" --target "$target"
fi
if [ "$mode" != build ]; then
  bin=$(find "$build/tests" -type f -executable -name "$target" | head -1)
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} "$bin" --gtest_brief=1
fi
