#!/usr/bin/env bash
# Builds the application and runs it against a local server: starts the protocol test server with its
# lively demo seed on a free port of 127.0.0.1 with a fresh token, then opens the application's window
# connected to it (`dovrin --connect 127.0.0.1:PORT NAME TOKEN`). Closing the window ends both; the server
# is stopped by its process id. Extra arguments go to `dovrin` (for example --motion reduced, --join 2).
#
# The window runs on folders of its own inside the build, never on the user's: its configuration folder
# (settings.json, desktop.log) is RUN_DIR/config, and the web view's cache and data (and the program's
# file and photo caches) go to RUN_DIR/cache and RUN_DIR/data (XDG_CACHE_HOME and XDG_DATA_HOME for the
# window alone). The test server's output goes to RUN_DIR/testserver.out and .err.
#
# A second start with nothing changed goes straight to the program: the build installs the page again
# only when frontend/package-lock.json changed and builds it again only when its sources changed,
# CMake configures only a build folder that has never been configured, and Ninja decides the rest.
#
# Environment: DOVRIN_BUILD_DIR (default build), DOVRIN_RUN_DIR (default BUILD/run), DOVRIN_NAME (the name
# to connect with; default the user's login name), DOVRIN_RUN_PREBUILT=1 (run what is built as it is:
# install, configure and build nothing, as the tests do inside the build they run from).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${DOVRIN_BUILD_DIR:-build}
if [ "${DOVRIN_RUN_PREBUILT:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  mkdir -p "$build"
  # The same settings as scripts/test.sh, which shares this folder.
  bash scripts/configure.sh "$build" -DDOVRIN_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(bash scripts/build-jobs.sh)"
fi
# A build without some noise-suppression model says so at every start (cmake/models.cmake).
if [ -f "$build/models/MISSING" ]; then cat "$build/models/MISSING" >&2; fi
run_dir=${DOVRIN_RUN_DIR:-$build/run}
mkdir -p "$run_dir/config" "$run_dir/cache" "$run_dir/data"
run_dir=$(cd "$run_dir" && pwd)

server="$build/tools/testserver/dovrin-testserver"
app="$build/desktop/main/dovrin"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
server_out="$run_dir/testserver.out"
# Made here, not by the server's redirection: that happens in the background, maybe after the first read.
: >"$server_out"
"$server" --demo --token "$token" </dev/null >"$server_out" 2>"$run_dir/testserver.err" &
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
  kill -0 "$server_pid" 2>/dev/null || { cat "$run_dir/testserver.err" >&2; exit 1; }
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
XDG_CACHE_HOME="$run_dir/cache" XDG_DATA_HOME="$run_dir/data" \
  "$app" --config-dir "$run_dir/config" --connect "127.0.0.1:$port" "$name" "$token" "$@"
