#!/usr/bin/env bash
# Builds everything and runs every test: installs missing Debian packages, builds the web page,
# builds the C++ tree warning-free, runs ctest, runs a short smoke of every fuzz target, then runs the
# web page's unit and browser tests. Exits non-zero on the first failure.
#
# Environment: DOVRIN_BUILD_DIR (default build), DOVRIN_FUZZ_SECONDS (default 15 per target; 0 skips).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${DOVRIN_BUILD_DIR:-build}
jobs=$(nproc)

bash scripts/install-deps.sh

if [ -f frontend/package.json ]; then
  echo "== web page: install and build"
  (cd frontend && npm ci --no-audit --no-fund && npm run build)
fi

echo "== C++: configure and build"
cmake -S . -B "$build" -G Ninja -DDOVRIN_WERROR=ON
cmake --build "$build" -j "$jobs"

echo "== C++: tests"
# Real-device tests share a loaded machine with the rest; a test that fails is run once more.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2)

if [ "${DOVRIN_FUZZ_SECONDS:-15}" != "0" ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz.sh "${DOVRIN_FUZZ_SECONDS:-15}"
fi

if [ -f frontend/package.json ]; then
  echo "== web page: tests"
  (cd frontend && npm run test:ci)
fi
echo "== all tests passed"
