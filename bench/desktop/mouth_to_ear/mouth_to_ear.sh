#!/usr/bin/env bash
# Mouth to ear between two real windows: the test server and two `dovrin` windows in one channel, each
# under its own Xvfb, session bus, PulseAudio daemon and config folder (bench/support/homes.sh). The
# talker's microphone is the monitor of its null sink "feed"; the listener's microphone is
# a silent null source and its speaker the null sink "spk". For each of RUNS runs (default 5) both
# windows start afresh, join and settle (a jitter buffer starts at a depth of 3 frames and comes down
# to its floor of 2 after 150 frames of play when the frame it gives up is small, else 200: 4 s of
# silence, whose frames are all of one size), and click_pair plays CLICKS
# clicks (default 24, 500 ms apart) into the talker's "feed" while it records feed.monitor on the
# talker's server and spk.monitor on the listener's; each click's delay is the distance of its onsets
# on one clock. click_pair's streams are open from before the windows start (silence until the clicks),
# and the clicks begin once the listener's jitter buffer is down at its floor of 2 (at most 20 s).
# Printed per run: the clicks' median, 95th percentile and largest delay, and, as medians of the
# windows' once-a-second "audio delay parts" records while the clicks played, the talker's capture
# queue and the age of its microphone's newest sample at its passes (the sound server's latency and the
# echo unit's wait for the speaker partner), and the listener's jitter target, jitter depth and playback queue (mean and least). First, a
# run of click_pair against itself (the talker's monitor recorded twice) gives the error of placing
# two recordings on one clock.
# STRESS=1: 40 clicks, and from the 8th second of the train to the 12th four threads spin on the
# windows' and sound servers' cores (REST_CPU); each run then also prints the median delay of the
# clicks before, during and after, and how long after the spinning every later click was within 10 ms
# of the median before (-1: never).
# STALL=1: the same with the talker's sound server stopped (SIGSTOP) for STALL_MS (default 300) ms from
# the 8th second instead of the spinning: a stall of the microphone's path, whose backlog the sound
# server hands over when it runs again; "during" is then the clicks of the 4 s from the stall on, and
# "back" counts from the stall's end.
# Usage: mouth_to_ear.sh BUILD_DIR [RUNS]; KEEP_LOGS=DIR keeps each run's desktop.logs and clicks there.
# TALK_CPU, LISTEN_CPU and REST_CPU (taskset core lists, default 12, 13 and 12,13) pin the talker's
# window, the listener's window and everything else (server, sound servers, click_pair).
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
stress=${STRESS:-0}
stall=${STALL:-0}
stall_ms=${STALL_MS:-300}
[ "$stall" = 1 ] && stress=1
clicks=${CLICKS:-$([ "$stress" = 1 ] && echo 40 || echo 24)}
talk_cpu=${TALK_CPU:-12}
listen_cpu=${LISTEN_CPU:-13}
rest_cpu=${REST_CPU:-12,13}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=bench/support/homes.sh
source "$here/../../support/homes.sh"

# The test server stands for a clean network path: at real-time priority (when the system allows it)
# the machine's load does not make it a jittery one.
rt_server=()
chrt -r 1 true 2> /dev/null && rt_server=(chrt -r 1)
start_server "${rt_server[@]}"

make_home talker "module-null-sink sink_name=feed rate=48000"
XDG_RUNTIME_DIR=$work/talker/run pactl set-default-source feed.monitor
make_home listener "module-null-source source_name=mic rate=48000 max_latency_msec=20"
talker_pulse=unix:$work/talker/run/pulse/native
listener_pulse=unix:$work/listener/run/pulse/native

# Medians of the fields of the last N "audio delay parts" records of a desktop.log: FIELD... as
# NAME=FIELD; the jitter field's target and depth as jitter_target and jitter_depth.
delay_parts() {
  local log=$1 n=$2; shift 2
  grep "audio delay parts" "$log" | tail -n "$n" | python3 -c '
import re, statistics, sys
wanted = sys.argv[1:]
values = {w: [] for w in wanted}
for line in sys.stdin:
    fields = dict(re.findall(r"(\w+)=(\"[^\"]*\"|\S+)", line))
    jitter = fields.get("jitter", "")
    m = re.search(r"target (\d+) depth ([\d.]+)(?: wait ([\d.]+))?", jitter)
    if m:
        fields["jitter_target"], fields["jitter_depth"] = m.group(1), m.group(2)
        if m.group(3):
            fields["wait_ms"] = m.group(3)
    for w in wanted:
        if w in fields and fields[w] != "-":
            values[w].append(float(fields[w].strip("\"")))
print(" ".join(f"{w}={statistics.median(v):.1f}" if v else f"{w}=-" for w, v in values.items()))
' "$@"
}

seconds=$((clicks / 2 + 2))
echo "mouth to ear over $clicks clicks per run; cores: talker $talk_cpu, listener $listen_cpu, the rest $rest_cpu"
echo "== self check (the talker's monitor recorded on both sides)  ($(uptime | sed 's/.*load average/load average/'))"
taskset -c "$rest_cpu" "$build/bench/desktop/mouth_to_ear/click_pair" "$talker_pulse" feed feed.monitor \
  "$talker_pulse" feed.monitor 8 | tail -1
# Until the listener's latest delay record shows its jitter buffer at its floor of 2 (at most 20 s).
wait_floor() {
  local log=$1
  for _ in $(seq 80); do
    grep "audio delay parts" "$log" 2> /dev/null | tail -1 | grep -q 'target 2 ' && return 0
    sleep 0.25
  done
}

for run in $(seq "$runs"); do
  # click_pair's streams join the talker's sink before the windows start and play silence until the
  # go file exists: a stream joining the sink as the clicks begin re-times its monitor (the talker's
  # microphone) at that moment.
  go=$work/go$run
  rm -f "$go"
  taskset -c "$rest_cpu" "$build/bench/desktop/mouth_to_ear/click_pair" "$talker_pulse" feed feed.monitor \
    "$listener_pulse" spk.monitor "$clicks" "$go" > "$work/run$run" &
  clicker=$!
  start_window talker "$talk_cpu"
  start_window listener "$listen_cpu"
  wait_floor "$work/listener/cfg/desktop.log"
  echo "== run $run  ($(uptime | sed 's/.*load average/load average/'))"
  hogs=()
  if [ "$stall" = 1 ]; then
    pulse=$(cat "$work/talker/pulse.pid")
    bash -c "sleep 8; kill -STOP $pulse; sleep $(awk "BEGIN{print $stall_ms/1000}"); kill -CONT $pulse" &
    hogs+=($!)
  elif [ "$stress" = 1 ]; then
    for _ in 1 2 3 4; do
      taskset -c "$rest_cpu" bash -c 'sleep 8; end=$((SECONDS + 4)); while [ $SECONDS -lt $end ]; do :; done' &
      hogs+=($!)
    done
  fi
  touch "$go"
  wait "$clicker" || true
  [ ${#hogs[@]} -gt 0 ] && wait "${hogs[@]}"
  tail -1 "$work/run$run"
  if [ "$stress" = 1 ]; then
    python3 -c '
import statistics, sys
clicks = [tuple(map(float, l.split()[1:3])) for l in open(sys.argv[1]) if l.startswith("click ")]
parts = [[d for t, d in clicks if lo <= t < hi] for lo, hi in ((0, 8), (8, 12), (12, 1e9))]
med = lambda v: f"{statistics.median(v):.1f}" if v else "-"
base = statistics.median(parts[0]) if parts[0] else None
back = -1.0
end = float(sys.argv[2])
for t, d in reversed(clicks):
    if t < end or base is None or d > base + 10: break
    back = t - end
print(f"stressed: before {med(parts[0])} during {med(parts[1])} after {med(parts[2])} back_after_s {back:.1f}")
' "$work/run$run" "$([ "$stall" = 1 ] && awk "BEGIN{print 8 + $stall_ms/1000}" || echo 12)"
  fi
  echo "talker:   $(delay_parts "$work/talker/cfg/desktop.log" "$seconds" mic_ms mic_age_ms)"
  echo "listener: $(delay_parts "$work/listener/cfg/desktop.log" "$seconds" jitter_target jitter_depth spk_ms spk_min_ms wait_ms pull_ms)"
  stop_window talker
  stop_window listener
  if [ -n "${KEEP_LOGS:-}" ]; then
    mkdir -p "$KEEP_LOGS/run$run"
    cp "$work/talker/cfg/desktop.log" "$KEEP_LOGS/run$run/talker.log"
    cp "$work/listener/cfg/desktop.log" "$KEEP_LOGS/run$run/listener.log"
    cp "$work/run$run" "$KEEP_LOGS/run$run/clicks"
  fi
done
