#!/usr/bin/env bash
# Builds everything and runs every test: installs missing Debian packages, builds the web page, checks
# that the C++ tree is formatted, builds the C++ tree warning-free in the build type the program ships
# in (RelWithDebInfo, the same as scripts/run.sh and scripts/bench.sh), runs ctest, runs the
# noise-suppression tests once more in a clang ASan + UBSan build and a short smoke of every fuzz target
# from that same build. The web page's unit and browser tests need only the built page and a browser and
# spend most of their time waiting on it, so they run beside the C++ build, their output kept in
# artifacts/page-tests.log and printed once they end, before ctest starts. The sanitized
# noise-suppression tests keep one core busy for minutes, so they run beside the fuzz targets' build
# (log in artifacts/sanitize-tests.log). Exits non-zero on the first failure of a C++ stage; a failure
# of the tests that run beside other stages is shown when they end and fails the run once the C++
# stages are done, so that one run reports every failure.
#
# Tests labelled `realtime` keep a real PulseAudio daemon's time and mostly wait on it; they run after
# the others, with half the jobs, beside the sanitizer build (log in artifacts/realtime-tests.log),
# which only computes: they must hold under a busy machine anyway, and the other tests' load does not
# take their time (ctest prints the label with the results).
#
# The last line says how many tests skipped, and why (those for want of the noise-suppression models
# apart, with what the configure said of them); the JUnit reports it counts from are artifacts/ctest.xml
# and artifacts/ctest-realtime.xml.
#
# Environment: DOVRIN_BUILD_DIR (default build), DOVRIN_FUZZ_SECONDS (default 5 per target, after its
# seed corpus has run; 0 skips),
# DOVRIN_SANITIZE_BUILD_DIR (default build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${DOVRIN_BUILD_DIR:-build}
jobs=$(nproc)
build_jobs=$(bash scripts/build-jobs.sh)
stage() { echo "== $1 ($(date -u +%H:%M:%S))"; }

bash scripts/install-deps.sh

page_pid=""
page_log="$root/artifacts/page-tests.log"
ns_pid=""
ns_log="$root/artifacts/sanitize-tests.log"
rt_pid=""
rt_log="$root/artifacts/realtime-tests.log"
# The tests that run beside other stages run in sessions of their own, so that an early exit ends them
# and whatever they started (the page tests' browsers) too.
stop_side_tests() {
  local pid
  for pid in "$page_pid" "$rt_pid" "$ns_pid"; do
    if [ -n "$pid" ]; then kill -- -"$pid" 2>/dev/null || true; fi
  done
}
trap stop_side_tests EXIT
# Waits for the side tests of process `$1`, prints their log `$2` and sets side_status to how they ended.
wait_side_tests() {
  side_status=0
  wait "$1" || side_status=$?
  cat "$2"
}
trap 'exit 130' INT TERM
if [ -f frontend/package.json ]; then
  stage "web page: install and build"
  bash scripts/page.sh
  stage "web page: tests, beside the C++ stages (log in artifacts/page-tests.log)"
  mkdir -p artifacts
  setsid bash scripts/page.sh --run npm run test:ci >"$page_log" 2>&1 </dev/null &
  page_pid=$!
fi

stage "C++: formatting (scripts/format.sh --check lists files to format)"
bash scripts/format.sh --check

stage "C++: configure and build"
# Only what the stages below run: the benchmarks are built by scripts/bench.sh in a folder of its own.
bash scripts/configure.sh "$build" -DDOVRIN_BENCH=OFF
cmake --build "$build" -j "$build_jobs"

if [ -n "$page_pid" ]; then
  stage "web page: tests (waiting for them to end)"
  wait_side_tests "$page_pid" "$page_log"
  page_pid=""
  page_status=$side_status
  if [ "$page_status" -ne 0 ]; then
    echo "web page tests failed (exit $page_status); the C++ stages go on, and the run fails at the end"
  fi
fi

# Both ctest runs keep a JUnit report, from which the last line counts the tests that skipped.
reports=("$root/artifacts/ctest.xml" "$root/artifacts/ctest-realtime.xml")
mkdir -p artifacts
rm -f "${reports[@]}"
stage "C++: tests"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 -LE realtime --output-junit "${reports[0]}")
stage "C++: tests labelled realtime (a real PulseAudio daemon's timing), beside the sanitizer build (log in artifacts/realtime-tests.log)"
mkdir -p artifacts
(cd "$build" && exec setsid ctest --output-on-failure -j "$(((jobs + 1) / 2))" --timeout 600 -L realtime --label-summary \
  --output-junit "${reports[1]}") \
  >"$rt_log" 2>&1 </dev/null &
rt_pid=$!

stage "C++: noise-suppression tests under ASan and UBSan: build"
bash scripts/sanitize.sh build
stage "C++: noise-suppression tests under ASan and UBSan, beside the fuzz smoke (log in artifacts/sanitize-tests.log)"
mkdir -p artifacts
setsid bash scripts/sanitize.sh run >"$ns_log" 2>&1 </dev/null &
ns_pid=$!

if [ "${DOVRIN_FUZZ_SECONDS:-5}" != "0" ] && [ -f fuzz/CMakeLists.txt ]; then
  stage "fuzz smoke"
  bash scripts/fuzz.sh "${DOVRIN_FUZZ_SECONDS:-5}"
fi

stage "C++: tests labelled realtime (waiting for them to end)"
wait_side_tests "$rt_pid" "$rt_log"
rt_pid=""
rt_status=$side_status
stage "C++: noise-suppression tests under ASan and UBSan (waiting for them to end)"
wait_side_tests "$ns_pid" "$ns_log"
ns_pid=""
if [ "$side_status" -ne 0 ]; then
  echo "noise-suppression tests under ASan and UBSan failed (exit $side_status)"
  exit "$side_status"
fi
if [ "$rt_status" -ne 0 ]; then
  echo "tests labelled realtime failed (exit $rt_status): see above, or artifacts/realtime-tests.log"
  exit "$rt_status"
fi
if [ "${page_status:-0}" -ne 0 ]; then
  echo "web page tests failed (exit $page_status): see above, or artifacts/page-tests.log"
  exit "$page_status"
fi
# It passes without the noise-suppression models too (a packager may build without them), but says so:
# how many tests skipped for want of them, and why they are missing.
skipped=$(python3 scripts/skipped_tests.py --missing "$build/models/MISSING" "${reports[@]}")
echo "== all tests passed ($(date -u +%H:%M:%S))$skipped"
