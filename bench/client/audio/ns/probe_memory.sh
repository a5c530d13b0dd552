#!/usr/bin/env bash
# The memory of one voice session with a noise suppressor: the test server and a headless voiceprobe
# (fake audio clocked in real time, a tone into the suppressor) in the server's channel; after SETTLE
# seconds (default 8) it prints the probe's RSS, PSS and private memory from smaps_rollup, for each
# suppressor of NS (default "off light strong"), one probe after another. Usage: probe_memory.sh
# BUILD_DIR; CPU (a taskset list, default 2-5) pins the server and the probe.
set -euo pipefail
build=$(realpath "${1:?build directory}")
cpu=${CPU:-2-5}
settle=${SETTLE:-8}
work=$(mktemp -d)
server=""
probe=""
cleanup() {
  [ -z "$probe" ] || kill "$probe" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/srv_in"
taskset -c "$cpu" "$build/tools/testserver/dovrin-testserver" --port 0 --token tok < "$work/srv_in" > "$work/srv.out" 2>&1 &
server=$!
exec 3> "$work/srv_in"
for _ in $(seq 100); do grep -q '^listening on' "$work/srv.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/srv.out")
[ -n "$port" ] || { echo "the test server did not start" >&2; exit 1; }

kb() { awk -v k="$1:" '$1 == k { print $2 }' "$2"; }
echo "voiceprobe memory, ${settle} s into the call; $(uptime)"
for ns in ${NS:-off light strong}; do
  taskset -c "$cpu" "$build/tools/voiceprobe/voiceprobe" --server "127.0.0.1:$port" --name probe --token tok \
    --channel 1 --audio fake --fake-input tone:440 --ns "$ns" < /dev/null > "$work/probe.out" 2>&1 &
  probe=$!
  for _ in $(seq 200); do grep -q '"event":"started"' "$work/probe.out" && break; sleep 0.1; done
  grep -q '"event":"started"' "$work/probe.out" || { echo "--ns $ns: the probe did not start" >&2; cat "$work/probe.out" >&2; exit 1; }
  sleep "$settle"
  cp "/proc/$probe/smaps_rollup" "$work/rollup"
  kill "$probe"
  wait "$probe" 2>/dev/null || true
  probe=""
  private=$(( $(kb Private_Clean "$work/rollup") + $(kb Private_Dirty "$work/rollup") ))
  printf '  --ns %-7s RSS %6.1f MB   PSS %6.1f MB   private %6.1f MB   anonymous %6.1f MB\n' "$ns" \
    "$(echo "$(kb Rss "$work/rollup") / 1024" | bc -l)" "$(echo "$(kb Pss "$work/rollup") / 1024" | bc -l)" \
    "$(echo "$private / 1024" | bc -l)" "$(echo "$(kb Anonymous "$work/rollup") / 1024" | bc -l)"
done
