#!/usr/bin/env bash
# Builds the application and runs it against a local server: starts the protocol test server with its
# lively demo seed on a free port of 127.0.0.1 with a fresh token, then opens the application's window
# connected to it (`dovrin --connect 127.0.0.1:PORT NAME TOKEN`). Closing the window ends both; the server
# is stopped by its process id. Extra arguments go to `dovrin` (for example --motion reduced, --join 2).
#
# A second start with nothing changed goes straight to the program: the build installs the page again
# only when frontend/package-lock.json changed and builds it again only when its sources changed,
# CMake configures only a build folder that has never been configured, and Ninja decides the rest.
# Everything it writes stays inside this clone (apart from ccache's cache).
#
# Environment: DOVRIN_BUILD_DIR (default build), DOVRIN_NAME (the name to connect with; default the
# user's login name).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${DOVRIN_BUILD_DIR:-build}
mkdir -p "$build"
# The same settings as scripts/test.sh, which shares this folder.
bash scripts/configure.sh "$build" -DDOVRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)"

server="$build/tools/testserver/dovrin-testserver"
app="$build/desktop/main/dovrin"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
server_out="$build/run-testserver.out"
"$server" --demo --token "$token" </dev/null >"$server_out" 2>"$build/run-testserver.err" &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^listening on //p' "$server_out" | head -1)
  [ -n "$address" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$build/run-testserver.err" >&2; exit 1; }
  sleep 0.1
done
[ -n "$address" ] || { echo "the test server did not start" >&2; exit 1; }
port=${address##*:}
echo "test server on 127.0.0.1:$port (pid $server_pid)"

if [ ! -x "$app" ]; then
  echo "built; the dovrin program is not there yet, so only the test server runs (Ctrl-C ends it)"
  wait "$server_pid"
  exit 0
fi
name=${DOVRIN_NAME:-${USER:-$(id -un)}}
"$app" --connect "127.0.0.1:$port" "$name" "$token" "$@"
