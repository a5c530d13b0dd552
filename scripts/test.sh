#!/usr/bin/env bash
# Builds everything and runs every test: installs missing Debian packages, builds the web page, checks
# that the C++ tree is formatted, builds the C++ tree warning-free in the build type the program ships
# in (RelWithDebInfo, the same as scripts/run.sh and scripts/bench.sh), runs ctest, runs the
# noise-suppression tests once more in a clang ASan + UBSan build and a short smoke of every fuzz target
# from that same build, then runs the web page's unit and browser tests. Exits non-zero on the first
# failure.
#
# Tests labelled `realtime` keep a real PulseAudio daemon's time; they run after the others, on their
# own, with half the jobs, so that the other tests' load does not take their time (ctest prints the label
# with the results).
#
# Environment: DOVRIN_BUILD_DIR (default build), DOVRIN_FUZZ_SECONDS (default 15 per target; 0 skips),
# DOVRIN_SANITIZE_BUILD_DIR (default build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${DOVRIN_BUILD_DIR:-build}
jobs=$(nproc)
build_jobs=$(bash scripts/build-jobs.sh)
stage() { echo "== $1 ($(date -u +%H:%M:%S))"; }

bash scripts/install-deps.sh

if [ -f frontend/package.json ]; then
  stage "web page: install and build"
  bash scripts/page.sh
fi

stage "C++: formatting (scripts/format.sh --check lists files to format)"
bash scripts/format.sh --check

stage "C++: configure and build"
# Only what the stages below run: the benchmarks are built by scripts/bench.sh in a folder of its own.
bash scripts/configure.sh "$build" -DDOVRIN_BENCH=OFF
cmake --build "$build" -j "$build_jobs"

stage "C++: tests"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE realtime)
stage "C++: tests labelled realtime (a real PulseAudio daemon's timing), on their own"
(cd "$build" && ctest --output-on-failure -j "$(((jobs + 1) / 2))" --timeout 600 -L realtime --label-summary)

stage "C++: noise-suppression tests under ASan and UBSan"
bash scripts/sanitize.sh

if [ "${DOVRIN_FUZZ_SECONDS:-15}" != "0" ] && [ -f fuzz/CMakeLists.txt ]; then
  stage "fuzz smoke"
  bash scripts/fuzz.sh "${DOVRIN_FUZZ_SECONDS:-15}"
fi

if [ -f frontend/package.json ]; then
  stage "web page: tests"
  (cd frontend && npm run test:ci)
fi
stage "all tests passed"
