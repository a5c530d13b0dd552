#!/usr/bin/env bash
# Builds the application and runs it. Until the desktop shell exists this starts the protocol test
# server with its lively demo seed on 127.0.0.1, which is what the application will connect to.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
if [ -f frontend/package.json ]; then
  (cd frontend && npm ci --no-audit --no-fund && npm run build)
fi
build=${DOVRIN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/tools/testserver/dovrin-testserver" ]; then
  exec "$build/tools/testserver/dovrin-testserver" --demo "$@"
fi
echo "built; no runnable program yet"
