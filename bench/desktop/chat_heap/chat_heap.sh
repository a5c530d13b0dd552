#!/usr/bin/env bash
# The page's memory in one real window while a busy call chat passes the 500 lines the page keeps: the
# test server, one `dovrin` window under its own Xvfb, session bus and PulseAudio daemon (speech from
# espeak-ng into its microphone, so the meters move as in a call), the call's chat open, and CHATTERS
# (default 12) members of the call posting RATE (default 10) lines a second between them, each under
# the server's one a second. At every mark of MARKS (default 100 500 1000 2000 lines) the chatters are
# held while the window's web process collects its JavaScript heap in full (the probe module beside
# the shell's own) and the script prints the live heap, the process's private memory (USS) and its
# anonymous memory before and after the collection. Between the marks the process's USS is read every
# two seconds. Two goals past the 500 lines: what the window holds as it runs (the collector's garbage
# included), the median USS read between 500 lines and the last mark, at most 1.2 x the USS a full
# collection leaves at the last mark; and what it keeps, the USS after the collection at the last mark,
# at most 1.25 x the same at 500 lines. It also gives the web process's CPU (% of one core) while the
# chat ran from 500 lines to the last mark. Usage: chat_heap.sh BUILD_DIR; CPU (a taskset list, default 4,5)
# pins everything. SMAPS_DIR=DIR keeps the web process's smaps at every mark, before and after the
# collection (MARK.before, MARK.after); SETTLE=S reads the USS again S seconds after the collection,
# the chatters still held, for what the allocators give back only later; RELEASE=1 reads it after the
# probe has WebKit's allocator give its free pages back ("scavenged"), then after WebKit's whole
# low-memory release ("pressure"). SCRIPTS, OPEN_LATE and VIEWS: see below the marks.
set -euo pipefail
build=$(realpath "${1:?build directory}")
rate=${RATE:-10}
chatters=${CHATTERS:-12}
marks=${MARKS:-100 500 1000 2000}
rest_cpu=${CPU:-4,5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=bench/support/homes.sh
source "$here/../../support/homes.sh"
# shellcheck source=bench/support/process_tree.sh
source "$here/../../support/process_tree.sh"
# shellcheck source=bench/support/median.sh
source "$here/../../support/median.sh"

# The program laid out as installed, so that its web processes load every module of lib/dovrin-web:
# the shell's and the probe.
mkdir -p "$work/app/bin" "$work/app/lib/dovrin-web"
cp "$build/desktop/main/dovrin" "$work/app/bin/"
cp "$build/lib/dovrin-web/libdovrin_page_extension.so" "$work/app/lib/dovrin-web/"
cp "$build/bench/desktop/chat_heap/libdovrin_bench_heap_probe.so" "$work/app/lib/dovrin-web/"
mkdir -p "$work/app/desktop/main"
ln -s "$work/app/bin/dovrin" "$work/app/desktop/main/dovrin"

start_server

make_home talker "module-null-sink sink_name=feed rate=48000"
XDG_RUNTIME_DIR=$work/talker/run pactl set-default-source feed.monitor
# JavaScriptCore stops and resumes its threads for a collection with SIGUSR1 unless told another signal;
# the probe takes SIGUSR1, and a page whose collections must stop other threads (a watched share's
# decoding) would wait for them for ever.
export WINDOW_ENV="${WINDOW_ENV:-} DOVRIN_PROBE_SCRIPT=$work/probe.js JSC_SIGNAL_FOR_GC=40"
build_dir=$build
build=$work/app
start_window talker "$rest_cpu"
build=$build_dir
sleep 2
# The call's chat: its "Chat" button at the top right of a 1280x800 window.
chat_button() { (source "$work/talker/env"; xdotool mousemove 1228 55 click 1); }
[ -n "${OPEN_LATE:-}" ] || chat_button
espeak-ng -w "$work/speech22.wav" "Voice sessions carry speech between people in real time, frame by frame." > /dev/null
sox -V1 "$work/speech22.wav" -r 48000 -c 1 -b 16 "$work/speech.wav"
spawn bash -c "source $work/talker/env; while true; do paplay --device=feed $work/speech.wav; done"

web=""
for pid in $(descendants "$window_talker"); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && web=$pid
done
[ -n "$web" ] || { echo "no web process" >&2; exit 1; }

spawn taskset -c "$rest_cpu" python3 "$here/chatters.py" "$port" tok 1 "$chatters" "$rate" > "$work/chatters.out" 2>&1
chatter=$spawned
wait_for "$work/chatters.out" joined 20

memory() {
  awk '/^Private_(Clean|Dirty):/ {u += $2} /^Anonymous:/ {a += $2} END {printf "USS %.1f MB, anonymous %.1f MB", u / 1024, a / 1024}' \
    "/proc/$web/smaps_rollup"
}

echo "chat heap: one window, the call's chat open, $chatters chatters at $rate lines/s; $(uptime | sed 's/.*load average/load average/')"
kept=()
uss() { awk '/^Private_(Clean|Dirty):/ {u += $2} END {printf "%.1f", u / 1024}' "/proc/$web/smaps_rollup"; }
# Readings as "MARK USS_MB", MARK the last mark passed; none while the chatters are held.
(
  while kill -0 "$web" 2> /dev/null; do
    [ -f "$work/holding" ] || echo "$(cat "$work/passed" 2> /dev/null || echo 0) $(uss)" >> "$work/readings"
    sleep 2
  done
) &
sampler=$!
# Sends the web process SIGNAL for the probe and waits for its next report line starting with PREFIX.
signal_web() {  # SIGNAL REPORT_PREFIX
  local reports
  reports=$(grep -c "^$2" "$work/talker/app.out" || true)
  kill -"$1" "$web"
  for _ in $(seq 100); do [ "$(grep -c "^$2" "$work/talker/app.out")" -gt "$reports" ] && break; sleep 0.1; done
  sleep 1
}
ticks() { awk '{print $14 + $15}' "/proc/$web/stat"; }
for mark in $marks; do
  wait_for "$work/chatters.out" "^posted $mark\$" 600
  if [ "$mark" = "${marks##* }" ] && [ -n "${cpu_from:-}" ]; then
    cpu=$(echo "($(ticks) - $cpu_from) * 100 / $(getconf CLK_TCK) / ($(date +%s.%N) - $cpu_since)" | bc -l)
  fi
  touch "$work/holding"
  kill -STOP -- "-$chatter"
  sleep 2
  before=$(memory)
  if [ -n "${SMAPS_DIR:-}" ]; then mkdir -p "$SMAPS_DIR" && cp "/proc/$web/smaps" "$SMAPS_DIR/$mark.before"; fi
  signal_web USR1 'js heap'
  heap=$(grep '^js heap:' "$work/talker/app.out" | tail -1 | awk '{print $3}')
  capacity=$(grep '^js heap:' "$work/talker/app.out" | tail -1 | awk '{print $(NF - 1)}')
  held=$(grep '^malloc:' "$work/talker/app.out" | tail -1 | awk '{printf "malloc %.1f MB in use, %.1f MB free", $2 / 1048576, $5 / 1048576}')
  elements=$(grep '^dom:' "$work/talker/app.out" | tail -1 | awk '{print $2}')
  after=$(memory)
  if [ -n "${SMAPS_DIR:-}" ]; then cp "/proc/$web/smaps" "$SMAPS_DIR/$mark.after"; fi
  if [ -n "${RELEASE:-}" ]; then
    for step in USR2:scavenged WINCH:pressure; do
      signal_web "${step%%:*}" "released: ${step#*:}"
      after="$after   ${step#*:} $(memory)"
      if [ -n "${SMAPS_DIR:-}" ]; then cp "/proc/$web/smaps" "$SMAPS_DIR/$mark.${step#*:}"; fi
    done
  fi
  if [ -n "${SETTLE:-}" ]; then
    sleep "$SETTLE"
    after="$after   ${SETTLE} s later $(memory)"
    if [ -n "${SMAPS_DIR:-}" ]; then cp "/proc/$web/smaps" "$SMAPS_DIR/$mark.settled"; fi
  fi
  kept+=("$mark=$(echo "$after" | awk '{print $2}')")
  printf '%5d lines  live JS heap %6.1f MB (blocks %.1f MB), %s, %s elements   before the collection %s   after %s\n' \
    "$mark" "$(echo "$heap / 1048576" | bc -l)" "$(echo "$capacity / 1048576" | bc -l)" "$held" "$elements" "$before" "$after"
  echo "$mark" > "$work/passed"
  last_mark=$mark
  rm -f "$work/holding"
  kill -CONT -- "-$chatter"
  if [ "$mark" = 500 ]; then
    cpu_from=$(ticks)
    cpu_since=$(date +%s.%N)
  fi
done
# VIEWS=S: after the last mark, the chatters still posting, the "state" slot recorded for S seconds as
# a page of its own would pull it (scripts/views_record.js, then views_report.js): Views a minute,
# bytes per reply, how many came whole, and which of the View's members change how often.
if [ -n "${VIEWS:-}" ]; then
  cp "$here/scripts/views_record.js" "$work/probe.js"
  signal_web HUP evaluated
  sleep "$VIEWS"
  cp "$here/scripts/views_report.js" "$work/probe.js"
  signal_web HUP 'evaluated: views'
  grep '^evaluated: views' "$work/talker/app.out" | tail -1
fi
# SCRIPTS="A.js B.js" (scripts/ beside this file has some): after the last mark, each script run in
# the page in turn (the probe's SIGHUP), then what a collection and WebKit's low-memory release leave:
# what the parts a script takes away held. OPEN_LATE=1 opens the chat only then, after its lines came
# with it closed.
if [ -n "${SCRIPTS:-}" ]; then
  kill -STOP -- "-$chatter"
  if [ -n "${OPEN_LATE:-}" ]; then
    chat_button
    sleep 3
  fi
  for script in $SCRIPTS; do
    cp "$script" "$work/probe.js"
    signal_web HUP evaluated
    sleep 1
    signal_web USR1 'js heap'
    signal_web WINCH 'released: pressure'
    echo "after $(basename "$script") at $last_mark lines: $(grep -E '^(evaluated|js heap|dom):' "$work/talker/app.out" | tail -3 | tr '\n' ' ')  after the release $(memory)"
  done
fi
stop_group "$chatter"
kill "$sampler" 2> /dev/null || true

# The median of the readings taken while the last mark passed was within [FROM, TO).
median_between() {
  awk -v from="$1" -v to="$2" '$1 >= from && $1 < to {print $2}' "$work/readings" | median
}
kept_at() {
  local e
  for e in "${kept[@]}"; do
    if [ "${e%%=*}" = "$1" ]; then echo "${e#*=}"; fi
  done
}
last=${marks##* }
running=$(median_between 500 "$last")
floor=$(kept_at "$last")
at500=$(kept_at 500)
load=$(uptime | sed 's/.*load average/load average/')
if [ -n "$running" ] && [ -n "$floor" ]; then
  printf 'web process USS as it runs past 500 lines (median) over after a full collection at %s: %.1f / %.1f MB = %.2fx (goal <= 1.2); %s\n' \
    "$last" "$running" "$floor" "$(echo "$running / $floor" | bc -l)" "$load"
fi
[ -z "${cpu:-}" ] || printf 'web process CPU from 500 lines to %s: %.1f %% of a core\n' "$last" "$cpu"
if [ -n "$at500" ] && [ -n "$floor" ]; then
  printf 'web process USS after a full collection, %s lines over 500: %.1f / %.1f MB = %.2fx (goal <= 1.25)\n' \
    "$last" "$floor" "$at500" "$(echo "$floor / $at500" | bc -l)"
fi
