#!/usr/bin/env bash
# Builds the application and runs it. Until the desktop shell exists this starts the protocol test
# server with its lively demo seed on 127.0.0.1, which is what the application will connect to.
#
# A second start with nothing changed goes straight to the program: the page is installed again only
# when frontend/package-lock.json changed and built again only when its sources changed (hashes kept
# in the build folder), CMake configures only a build folder that has never been configured, and
# Ninja decides the rest. Everything it writes stays inside this clone (apart from ccache's cache).
#
# Environment: DOVRIN_BUILD_DIR (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${DOVRIN_BUILD_DIR:-build}
mkdir -p "$build"
if [ -f frontend/package.json ]; then
  bash scripts/page.sh "$build"
fi
bash scripts/configure.sh "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/tools/testserver/dovrin-testserver" ]; then
  exec "$build/tools/testserver/dovrin-testserver" --demo "$@"
fi
echo "built; no runnable program yet"
