#!/usr/bin/env bash
# What a call costs in the real window: the test server and two `dovrin` windows, each under its own Xvfb
# with its own session bus, PulseAudio daemon and config folder. The talker's microphone is the monitor
# of a null sink that plays espeak-ng speech in a loop; the listener's is a silent null source. For each
# state below, over SECONDS (default 30), it prints per window the CPU of the dovrin process and of every
# process below it (WebKit's web and network processes), as % of one core from /proc/PID/stat, with
# their RSS and PSS (smaps_rollup), and the whole tree:
#   talk-full     one talker, default (full) motion
#   talk-hidden   the same call with the listener's window unmapped, as a desktop does to a minimized
#                 window (GTK takes it for iconified); mapped again afterwards
#   silent        both connected in the channel, nobody talking
#   talk-reduced  one talker, both windows started with --motion reduced
#   share         default motion; a voiceprobe shares a moving 30 fps 1920x1080 screen with a synthetic
#                 camera, the listener watches it (--watch-sharer), over SHARE_SECONDS (default 60);
#                 "channel is full" lines in its desktop.log counted, and once the sharer has left, the
#                 screen and camera frames the server relayed to the listener beside what its page did
#                 with them (drawn, skipped as overtaken, dropped before a key frame, failed), and the
#                 ledger of where each frame number went ("frames, screen: frames F-L, N numbers
#                 (relayed R) = not relayed ..., ...; unaccounted 0")
#   after-share   the same windows once the sharer has left: what they still hold of the share
#   video-paths, mini-soak  (only when named in STATES) camera video: native against page video, and
#                 the mini window's soak (video_states.sh)
#   floor-empty   (only when named in STATES, like floor-connect) before any window of the call: one window of
#                 the shell alone (bench_first_paint --hold) on the listener's core, showing a page of one line
#   floor-connect the same showing the application's page on its connect screen, with no server
#   all-N         (N 10 or 20, or 40 when named in STATES) the listener's window alone in channel 1 with N
#                 fake talkers (talkers.sh: voiceprobes sending a tone each), all talking at once
#   turns-N       the same N taking turns: each talks and pauses by stretches of 0.5-2 s on its own clock,
#                 about N x 0.8 changes of the speaking set a second; ROUNDS=R runs the pair R times
#   window-main   the listener's window alone in channel 1 (more_windows.sh)
#   window-compact the same started with --compact: the compact window beside the hidden main one
#   window-watch  the listener's main window watching a voiceprobe's moving 30 fps screen
#   window-popout the same with the screen popped out into its own window
#   soak          (only when named in STATES) SOAK_SECONDS (default 600) of use in one call: a chatter
#                 posting two messages a second (SOAK_CHAT_RATE), the talker's speech throughout, and in every two minutes
#                 a voiceprobe sharing the moving screen with a camera for 40 s (the listener watching),
#                 then its camera alone for 20 s; the windows measured after the first minute
#                 (soak-start) and at the end (soak-end), with the ratio of their trees' PSS; with
#                 SOAK_POINTS=1 also a minute after each cycle's camera (soak-cycleN)
# During talk-full and silent a headless voiceprobe listener (PulseAudio, echo cancellation, light noise
# suppression, voice activity off: what the window's session runs on its default settings) is measured
# beside the windows as the baseline, on the listening window's core (PROBE_CPU): the same audio work
# costs up to a fifth more CPU time on one core of a virtual machine than on another, so the two are
# compared where they run alike. The ratios of the goals are printed last.
# Usage: call_cost.sh BUILD_DIR [SECONDS]
# TALK_CPU, LISTEN_CPU and REST_CPU (taskset core lists, default 9, 10 and 11) pin the talker's window,
# the listener's window and everything else (server, the other probes, speech, moving screen); PROBE_CPU
# the headless listener (default LISTEN_CPU's) and PROBE_ARGS its voiceprobe options; TALKERS_CPU the
# group states' fake talkers (default REST_CPU's; ten use about two thirds of a core, twenty about one
# and a half cores: give twenty two cores of their own) and COUNTER_CPU the member that counts the
# speaking set's changes (default REST_CPU's). Each group state says how often the set changed and how
# much of their cores the talkers used, and is "not valid" when the talkers were short of CPU (over
# 85 %) or the set changed far from what they plan (more than once a second while all talk); the goal
# line names the states that are not. WINDOW_BIN runs another build's dovrin in the
# windows (a copy of the program before a change, for turns A, B, A, B in the same minutes). STATES (a list of
# the names above, default all) runs only those; WINDOW_ENV ("NAME=VALUE ...") is set for both windows,
# to compare a setting of the window's libraries against the default in the same run. SMAPS=N adds
# each process's N largest mappings by PSS after every state; SMAPS_DIR=DIR keeps a copy of each
# process's smaps there after every state (STATE.WINDOW.PROCESS.PID). DAMAGE=1 adds, per window and
# state, what its program drew into its X window over the same seconds (damage.py), and DAMAGE_DIR=DIR
# keeps every rectangle of it there (STATE.WINDOW.rects); SHOTS_DIR=DIR keeps
# a picture of each window at the end of every state there (STATE.WINDOW.png). MMAPS_DIR=DIR (with
# SMAPS_DIR, perf and the soak) records the mmap, munmap and mremap calls of each window's web process
# with their call chains through the soak and prints, at its end, who made the mappings still there
# and how much of each every state's smaps found resident (mmap_holders.py); the recordings stay in DIR.
# KINDS=N adds, after every state, what holds each tree's memory by kind (memory_kinds.py, its N largest
# kinds): the libraries' code and relocated data, JIT code, the C library's heaps, stacks, fonts, shared
# memory, the JS heap and WebKit's allocator, per process; KINDS_FILES=N, each tree's N largest files.
set -euo pipefail
build=${1:?build directory}
seconds=${2:-30}
talk_cpu=${TALK_CPU:-9}
listen_cpu=${LISTEN_CPU:-10}
rest_cpu=${REST_CPU:-11}
probe_cpu=${PROBE_CPU:-$listen_cpu}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
ticks=$(getconf CLK_TCK)
# shellcheck source=bench/desktop/call_cost/tree.sh
source "$here/tree.sh"

# shellcheck source=bench/support/homes.sh
source "$here/../../support/homes.sh"

# shellcheck source=bench/desktop/call_cost/video_states.sh
source "$here/video_states.sh"

# shellcheck source=bench/desktop/call_cost/talkers.sh
source "$here/talkers.sh"

# shellcheck source=bench/desktop/call_cost/more_windows.sh
source "$here/more_windows.sh"

# The headless listener: voiceprobe in NAME's home on PROBE_CPU, with the session a window runs on its
# default settings: echo cancellation, light noise suppression and voice activity off, so that its
# silent microphone is encoded and sent every frame as the window's is (PROBE_ARGS replaces these).
start_probe() {
  local name=$1
  spawn bash -c "source $work/$name/env; exec taskset -c $probe_cpu $build/tools/voiceprobe/voiceprobe \
    --server 127.0.0.1:$port --name $name --token tok --channel 1 --audio pulse ${PROBE_ARGS:---aec --ns light} \
    < /dev/null > $work/$name/probe.out 2>&1"
  probe=$spawned
  wait_for "$work/$name/probe.out" '"event":"started"' 20
}

speech_on() {
  spawn bash -c "source $work/talker/env; while true; do paplay --device=feed $work/speech.wav; done"
  speech=$spawned
}

# A voiceprobe in the sharer's home with further arguments (--share, --camera); waits for EVENT.
start_sharer() {
  local event=$1; shift
  rm -f "$work/sharer/probe.out"
  spawn bash -c "source $work/sharer/env; exec taskset -c $rest_cpu $build/tools/voiceprobe/voiceprobe \
    --server 127.0.0.1:$port --name sharer --token tok --channel 1 --audio fake --fake-input silence \
    $* < /dev/null > $work/sharer/probe.out 2>&1"
  sharer=$spawned
  wait_for "$work/sharer/probe.out" "\"event\":\"$event\"" 20
}

states=" ${STATES:-talk-full talk-hidden silent talk-reduced share after-share} "
[ -n "${STATES:-}" ] || states+="all-10 turns-10 all-20 turns-20 "
[ -n "${STATES:-}" ] || states+="window-main window-compact "
soak_seconds=${SOAK_SECONDS:-600}
share_seconds=${SHARE_SECONDS:-60}

# Once the sharer has left: every screen frame the server relayed to the listener against what the
# listener's page did with the frames it got (its tiles log that when they close), and the camera's;
# then the ledger of where each stream's frames went (frame_ledger.py), from the server through the
# listener's video thread to its page.
share_frames() {
  local page=$work/listener/app.out
  if ! wait_for "$page" "video screen of [0-9]*: received" 20; then
    echo "the listener's page logged no screen counts" >&2
    return 0
  fi
  # The video thread's lines come when the share and the camera stop; the page's count of frames that
  # reached no tile a second after the last of them.
  wait_for "$work/listener/cfg/desktop.log" "stopped receiving .*stream=camera" 10 || true
  wait_for "$page" "video camera of [0-9]*: received" 10 || true
  sleep 1.5
  local before
  before=$(wc -l < "$work/srv.out")
  echo "video-stats" > "$work/srv_in"
  for _ in $(seq 100); do tail -n +"$((before + 1))" "$work/srv.out" | grep -q '^end$' && break; sleep 0.1; done
  tail -n +"$((before + 1))" "$work/srv.out" > "$work/srv.out.stats"
  local listener sharer
  listener=$(grep -o 'connected user_id=[0-9]*' "$page" | head -1 | grep -o '[0-9]*$')
  sharer=$(grep -o 'video screen of [0-9]*: received' "$page" | tail -1 | grep -o '[0-9][0-9]*')
  local relayed camera
  relayed=$(awk -v s="$sharer" -v l="$listener" '$1 == "frames" && $2 == s && $3 == "screen" && $5 == l { print $6 }' "$work/srv.out.stats")
  camera=$(awk -v s="$sharer" -v l="$listener" '$1 == "frames" && $2 == s && $3 == "camera" && $5 == l { print $6 }' "$work/srv.out.stats")
  echo "screen frames the server relayed to the listener: ${relayed:-?}; camera frames: ${camera:-?}"
  # While a share is watched the page draws the cameras too; its tiles log their counts when they close.
  grep -o 'video \(screen\|camera\) of .*' "$page" | grep -v 'behind at' | sed "s/^/the listener's page: /" || true
  # When a tile fell behind and skipped to a key frame (page time, from the page's start).
  grep -o 'video [a-z]* of [0-9]*: behind at .*' "$page" | sed "s/^/the listener's page: /" || true
  python3 "$here/frame_ledger.py" "$work/srv.out.stats" "$work/listener/cfg/desktop.log" "$page" "$sharer" "$listener" \
    | sed 's/^/frames, /'
}
wanted() { [[ "$states" == *" $1 "* ]]; }

# Unmaps NAME's shown windows without a window manager (GDK then reports its window iconified), and
# maps them again.
unmap_windows() {
  (source "$work/$1/env"; xdotool search --onlyvisible --name Dovrin > "$work/$1/unmapped" || true
   while read -r w; do xdotool windowunmap --sync "$w"; done < "$work/$1/unmapped")
}
map_windows() {
  (source "$work/$1/env"; while read -r w; do xdotool windowmap --sync "$w"; done < "$work/$1/unmapped")
}

# One state: settles, then measures every window's tree (and the probe when one runs) over SECONDS.
measure() {
  local state=$1; shift
  wanted "$state" || wanted "${state%-start}" || wanted "${state%-end}" || wanted "${state%-cycle*}" || return 0
  sleep 5
  local trees=()
  for name in "$@"; do
    local var=window_$name
    trees+=("$name=${!var}")
  done
  [ -n "${probe:-}" ] && trees+=("probe=$probe")
  echo "== $state  (uptime: $(uptime | sed 's/.*load average/load average/'))"
  local watchers=()
  if [ -n "${DAMAGE:-}" ]; then
    [ -z "${DAMAGE_DIR:-}" ] || mkdir -p "$DAMAGE_DIR"
    for name in "$@"; do
      (source "$work/$name/env"; taskset -c "$rest_cpu" python3 "$here/damage.py" "$DISPLAY" "$seconds" \
        ${DAMAGE_DIR:+"$DAMAGE_DIR/$state.$name.rects"} > "$work/$name/damage.out" 2>&1) &
      watchers+=("$!")
    done
  fi
  measure_trees "$state" "$seconds" "${trees[@]}" | tee -a "$work/figures"
  if [ -n "${SHOTS_DIR:-}" ]; then
    mkdir -p "$SHOTS_DIR"
    for name in "$@"; do (source "$work/$name/env"; import -display "$DISPLAY" -window root "$SHOTS_DIR/$state.$name.png"); done
  fi
  if [ ${#watchers[@]} -gt 0 ]; then
    wait "${watchers[@]}" || true
    for name in "$@"; do printf '%-13s %-9s damage: %s\n' "$state" "$name" "$(cat "$work/$name/damage.out")"; done
  fi
  if [ -n "${SMAPS_DIR:-}" ]; then
    mkdir -p "$SMAPS_DIR"
    for entry in "${trees[@]}"; do
      for pid in $(descendants "${entry#*=}"); do
        cp "/proc/$pid/smaps" "$SMAPS_DIR/$state.${entry%%=*}.$(cat "/proc/$pid/comm" 2>/dev/null).$pid" 2>/dev/null || true
      done
    done
  fi
  if [ -n "${KINDS:-}" ]; then
    local groups=()
    for entry in "${trees[@]}"; do groups+=("${entry%%=*}=$(descendants "${entry#*=}" | tr ' ' ',')"); done
    taskset -c "$rest_cpu" python3 "$here/memory_kinds.py" --rows "$KINDS" --files "${KINDS_FILES:-0}" "$state" "${groups[@]}"
  fi
  [ -n "${SMAPS:-}" ] || return 0
  for entry in "${trees[@]}"; do
    for pid in $(descendants "${entry#*=}"); do
      echo "-- PSS kB by mapping: $state ${entry%%=*} $(cat "/proc/$pid/comm" 2>/dev/null) $pid; $(proc_private "$pid")"
      smaps_by_mapping "$pid" "$SMAPS"
    done
  done
}

espeak-ng -w "$work/speech22.wav" "The quick brown fox jumps over the lazy dog. Voice sessions carry speech \
between people in real time, frame by frame, twenty milliseconds at a time, while the network delays, \
reorders and drops some of the packets on the way." > /dev/null
sox -V1 "$work/speech22.wav" -r 48000 -c 1 -b 16 "$work/speech.wav"

start_server

make_home talker "module-null-sink sink_name=feed rate=48000" \
  "module-null-source source_name=mic rate=48000 max_latency_msec=20"
XDG_RUNTIME_DIR=$work/talker/run pactl set-default-source feed.monitor
make_home listener "module-null-source source_name=mic rate=48000 max_latency_msec=20"
make_home probe "module-null-source source_name=mic rate=48000 max_latency_msec=20"

echo "call cost over ${seconds} s per state; cores: talker $talk_cpu, listener $listen_cpu, the rest $rest_cpu"
# The floor: one window of the shell and its WebKit processes in a home of its own, nothing else of the
# program's.
for floor in empty connect; do
  wanted "floor-$floor" || continue
  [ -d "$work/floor" ] || make_home floor
  spawn bash -c "source $work/floor/env; ${WINDOW_ENV:+export $WINDOW_ENV;} exec taskset -c $listen_cpu \
    $build/bench/desktop/first_paint/bench_first_paint --hold $floor > $work/floor/$floor.out 2>&1"
  window_floor=$spawned
  wait_for "$work/floor/$floor.out" PAINTED 30
  measure "floor-$floor" floor
  stop_group "$window_floor"
done
if wanted talk-full || wanted talk-hidden || wanted silent || wanted talk-reduced || wanted share || wanted after-share; then
start_window talker "$talk_cpu"
start_window listener "$listen_cpu"
start_probe probe
speech_on
if ! wait_for "$work/listener/cfg/desktop.log" "ui snapshot speaking=.*talker" 30; then
  grep -E "input|speaking|microphone" "$work/talker/cfg/desktop.log" | cut -c1-300 | tail -20 >&2
  XDG_RUNTIME_DIR=$work/talker/run pactl list short sources >&2
  exit 1
fi
measure talk-full talker listener
if wanted talk-hidden; then
  unmap_windows listener
  measure talk-hidden talker listener
  echo "the listener's meters while unmapped: $(grep -o 'meters of main [a-z]*: the window is not seen' \
    "$work/listener/cfg/desktop.log" | tail -1 || true)"
  map_windows listener
fi

stop_group "$speech"
measure silent talker listener
stop_group "$probe"
probe=

if wanted talk-reduced; then
stop_window talker
stop_window listener
start_window talker "$talk_cpu" --motion reduced
start_window listener "$listen_cpu" --motion reduced
speech_on
measure talk-reduced talker listener
stop_group "$speech"
fi

if wanted share; then
stop_window talker
stop_window listener
moving_screen 1920x1080x24
start_sharer share_started --share main --fps 30 --camera synthetic
start_window listener "$listen_cpu" --watch-sharer
start_window talker "$talk_cpu"
all_seconds=$seconds
seconds=$share_seconds
measure share listener talker
seconds=$all_seconds
echo "\"channel is full\" in the listener's desktop.log: $(grep -c 'channel is full' "$work/listener/cfg/desktop.log" || true)"
stop_group "$sharer"
share_frames
measure after-share listener talker
stop_window talker
stop_window listener
fi
fi

if wanted soak; then
# Windows that an earlier state left running (talk-full and silent without the later states) would
# take the soak's windows over: one instance per session bus.
for name in talker listener; do
  var=window_$name
  [ -z "${!var:-}" ] || stop_window "$name"
done
moving_screen
start_window talker "$talk_cpu"
start_window listener "$listen_cpu" --watch-sharer
# The talker's window shows the call's chat beside the call (its "Chat" button at the top right of a
# 1280x800 window); the listener's keeps it closed.
(source "$work/talker/env"; xdotool mousemove 1228 55 click 1)
speech_on
spawn taskset -c "$rest_cpu" python3 "$here/chatter.py" "$port" tok chatter 1 "${SOAK_CHAT_RATE:-2}" > "$work/chatter.out" 2>&1
chatter=$spawned
wait_for "$work/chatter.out" joined 10
recorders=()
if [ -n "${MMAPS_DIR:-}" ]; then
  mkdir -p "$MMAPS_DIR"
  for name in talker listener; do
    var=window_$name
    for pid in $(descendants "${!var}"); do
      [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] || continue
      taskset -c "$rest_cpu" perf record -q -o "$MMAPS_DIR/$name.perf" --call-graph dwarf,16384 -p "$pid" \
        -e syscalls:sys_enter_mmap,syscalls:sys_exit_mmap,syscalls:sys_enter_munmap \
        -e syscalls:sys_enter_mremap,syscalls:sys_exit_mremap 2> "$MMAPS_DIR/$name.perf.log" &
      recorders+=("$name=$pid=$!")
    done
  done
fi
soak_started=$SECONDS
sleep 45
measure soak-start talker listener
# Cycles of two minutes while a whole one and the last minute's settling fit.
while [ $((SECONDS - soak_started + 120 + 60)) -le "$soak_seconds" ]; do
  start_sharer share_started --share main --fps 30 --camera synthetic
  sleep 40
  stop_group "$sharer"
  start_sharer camera_started --camera synthetic
  sleep 20
  stop_group "$sharer"
  sleep 60
  cycle=$((${cycle:-0} + 1))
  [ -z "${SOAK_POINTS:-}" ] || measure "soak-cycle$cycle" talker listener
done
# The last measurement (5 s settling, then SECONDS) ends at SOAK_SECONDS.
left=$((soak_seconds - (SECONDS - soak_started) - seconds - 5))
[ "$left" -le 0 ] || sleep "$left"
measure soak-end talker listener
echo "soak: $(sed -n 's/^posted //p' "$work/chatter.out" | tail -1) messages posted over $((SECONDS - soak_started)) s"
stop_group "$chatter"
stop_group "$speech"
echo "the listener's page: $(grep -o 'video \(screen\|camera\) of .*' "$work/listener/app.out" | tr '\n' ';' || true)"
for entry in "${recorders[@]}"; do
  IFS== read -r name web recorder <<< "$entry"
  kill -INT "$recorder" 2>/dev/null || true
  wait "$recorder" 2>/dev/null || true
  perf script -i "$MMAPS_DIR/$name.perf" -F comm,tid,time,event,trace,ip,sym,dso > "$MMAPS_DIR/$name.script" 2>/dev/null || true
  echo "-- who made the mappings of the $name's web process (anonymous MB per state)"
  mapfile -t copies < <(ls -tr "$SMAPS_DIR"/soak-*."$name".WebKitWebProces."$web")
  python3 "$here/mmap_holders.py" "$MMAPS_DIR/$name.script" "${copies[@]}" --top 8 || true
done
fi

video_failed=
if wanted video-paths || wanted mini-soak; then
  for name in talker listener; do
    var=window_$name
    [ -z "${!var:-}" ] || stop_window "$name"
  done
  wanted video-paths && video_paths
  if wanted mini-soak; then mini_soak || video_failed=1; fi
fi

# A group call: one window with N fake talkers, all at once and by turns (talkers.sh).
for count in 10 20 40; do
  wanted "all-$count" || wanted "turns-$count" || continue
  for name in talker listener; do
    var=window_$name
    [ -z "${!var:-}" ] || { stop_window "$name"; printf -v "window_$name" '%s' ""; }
  done
  group_states "$count"
done

# A further window beside the main one (more_windows.sh).
if wanted window-main || wanted window-compact || wanted window-watch || wanted window-popout; then
  for name in talker listener; do
    var=window_$name
    [ -z "${!var:-}" ] || { stop_window "$name"; printf -v "window_$name" '%s' ""; }
  done
  window_states
fi

summarize_goals "$work/figures"
summarize_group_goals "$work/figures"
summarize_window_goals "$work/figures"
[ -z "$video_failed" ]
