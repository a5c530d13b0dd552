#!/usr/bin/env bash
# A real window connected to the test server, which sends N UserJoined lines at once through its
# standard input's `raw`: whether the session stays and the window's View holds every user ("shown"),
# the session ends ("ended": the event queue found full) or the users do not all arrive within 60 s
# ("missing"), and the time from the burst to the View holding them. One fresh window, server and
# private PulseAudio daemon per burst, under its own virtual screen and session bus.
# Usage: bench/desktop/server_burst/server_burst.sh BUILD [N...]   (default N: 300 1000 5000 20000 50000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(300 1000 5000 20000 50000)

if [ "${SERVER_BURST_INSIDE:-}" != 1 ]; then
  # shellcheck source=bench/support/xvfb.sh
  source "$root/bench/support/xvfb.sh"
  screen=$(mktemp -d)
  echo "# $(date -u +%F) load: $(cut -d' ' -f1-3 /proc/loadavg)"
  for n in "${sizes[@]}"; do
    start_xvfb 1280x800x24 "$screen/display"
    DISPLAY=$xvfb_display SERVER_BURST_INSIDE=1 timeout 200 \
      dbus-run-session -- bash "$0" "$build" "$n" 2>/dev/null | tail -1
    kill -TERM -- "-$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  done
  rm -rf "$screen"
  echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

n=${sizes[0]}
home=$(mktemp -d /tmp/server-burst.XXXXXX)
log=$home/cfg/desktop.log
mkdir -p "$home/run" "$home/pulse"
chmod 700 "$home/run" "$home/pulse"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
XDG_RUNTIME_DIR=$home/pulse HOME=$home/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes -L "module-native-protocol-unix auth-anonymous=1" -L "module-null-sink sink_name=spk rate=48000" \
  -L "module-null-source source_name=mic rate=48000" >/dev/null 2>&1 &
pulse=$!
for _ in $(seq 100); do [ -S "$home/pulse/pulse/native" ] && break; sleep 0.1; done
export PULSE_SERVER=unix:$home/pulse/pulse/native
mkfifo "$home/in"
"$build/tools/testserver/dovrin-testserver" --demo --token tok <"$home/in" >"$home/out" &
server=$!
exec 3>"$home/in"
for _ in $(seq 50); do grep -q listening "$home/out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on .*://p' "$home/out")
"$build/desktop/main/dovrin" --config-dir "$home/cfg" --connect "127.0.0.1:$port" ann tok >/dev/null 2>&1 &
app=$!
for _ in $(seq 900); do grep -Eq 'ui state.*conn="?connected' "$log" 2>/dev/null && break; sleep 0.1; done
echo users >&3
for _ in $(seq 50); do grep -q 'name: "ann"' "$home/out" && break; sleep 0.1; done
me=$(sed -n 's/.*id: \([0-9]*\), name: "ann".*/\1/p' "$home/out" | head -1)
total=$(($(grep -E 'ui state.*conn="?connected' "$log" | tail -1 | sed -E 's/.*users=([0-9]+).*/\1/') + n))
start=$(date +%s.%N)
seq 100000 $((100000 + n - 1)) |
  awk -v me="$me" '{printf "raw %s {\"type\":\"UserJoined\",\"user\":{\"id\":%d,\"name\":\"burst %d\"}}\n", me, $1, $1}' >&3
result=missing
for _ in $(seq 600); do
  if grep -Eq "ui state.*users=$total " "$log"; then result=shown; break; fi
  if grep -q "session event queue full" "$log"; then result=ended; break; fi
  sleep 0.1
done
end=$(date +%s.%N)
printf '%6d %-7s %.2f s\n' "$n" "$result" "$(echo "$end - $start" | bc)"
kill -TERM "$app"; wait "$app" || true
exec 3>&-
kill "$server" "$pulse" 2>/dev/null || true
wait "$server" "$pulse" 2>/dev/null || true
rm -rf "$home"
