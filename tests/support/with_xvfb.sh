#!/bin/sh
# with_xvfb.sh WxHxD COMMAND [ARG...]: runs COMMAND with DISPLAY on an Xvfb screen of its own.
# Xvfb chooses a free display itself (-displayfd), so tests that start X servers at the same time never
# race for a number; the server is stopped when COMMAND ends, and COMMAND's status is the script's.
set -u
screen=$1
shift
dir=$(mktemp -d) || exit 125
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 600 ]; then
    echo "Xvfb gave no display:" >&2
    cat "$dir/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 125
  fi
  tries=$((tries + 1))
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$dir/display") "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$status"
