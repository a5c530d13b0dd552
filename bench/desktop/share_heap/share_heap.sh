#!/usr/bin/env bash
# What a watched share leaves in the page's process: the test server, one `dovrin` window under its own
# Xvfb, session bus and PulseAudio daemon, started with --watch-sharer, and CYCLES (default 2) times a
# voiceprobe sharing a moving 1920x1080 screen at 30 fps with a synthetic camera for SHARE_SECONDS
# (default 30), then gone for AFTER_SECONDS (default 25: the page's process trims its heaps on a 10 s
# timer); with CAMERA_SECONDS, after each share its camera alone for that long (drawn by the shell
# under the page, which composites meanwhile), then gone for AFTER_SECONDS again. It prints the web process's RSS, private memory (USS) and anonymous memory before the first
# share, at the end of each share and after it; before the first share and at the end also what the
# page's JavaScript heap holds after a full collection (the chat-heap probe module beside the shell's
# own), then the memory after that collection, after the allocators gave their free pages back and
# after WebKit's whole low-memory release: what is left after those is what the page still holds.
# Usage: share_heap.sh BUILD_DIR; LISTEN_CPU (default 10) pins the window, REST_CPU (default 11) the
# rest. SMAPS_DIR=DIR keeps the web process's smaps at every point there; THREADS=1 lists its threads
# by name at every point.
set -euo pipefail
build=$(realpath "${1:?build directory}")
listen_cpu=${LISTEN_CPU:-10}
rest_cpu=${REST_CPU:-11}
cycles=${CYCLES:-2}
share_seconds=${SHARE_SECONDS:-30}
after_seconds=${AFTER_SECONDS:-25}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=bench/support/homes.sh
source "$here/../../support/homes.sh"
# shellcheck source=bench/support/process_tree.sh
source "$here/../../support/process_tree.sh"

# The program laid out as installed, so that its web process loads the shell's module and the probe.
mkdir -p "$work/app/bin" "$work/app/lib/dovrin-web" "$work/app/desktop/main"
cp "$build/desktop/main/dovrin" "$work/app/bin/"
cp "$build/lib/dovrin-web/libdovrin_page_extension.so" "$work/app/lib/dovrin-web/"
cp "$build/bench/desktop/chat_heap/libdovrin_bench_heap_probe.so" "$work/app/lib/dovrin-web/"
ln -s "$work/app/bin/dovrin" "$work/app/desktop/main/dovrin"

start_server
make_home listener "module-null-source source_name=mic rate=48000 max_latency_msec=20"
moving_screen 1920x1080x24
# The probe takes SIGUSR1, JavaScriptCore's own signal for stopping its threads unless told another.
export WINDOW_ENV="${WINDOW_ENV:-} JSC_SIGNAL_FOR_GC=40"
tools=$build
build=$work/app
start_window listener "$listen_cpu" --watch-sharer
build=$tools
web=""
for pid in $(descendants "$window_listener"); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && web=$pid
done
[ -n "$web" ] || { echo "no web process" >&2; exit 1; }
out=$work/listener/app.out

memory() {
  awk '/^Rss:/ {r = $2} /^Private_(Clean|Dirty):/ {u += $2} /^Anonymous:/ {a += $2}
    END {printf "RSS %.1f MB, USS %.1f MB, anonymous %.1f MB", r / 1024, u / 1024, a / 1024}' "/proc/$web/smaps_rollup"
}
# The web process's CPU time (user + system) in ticks, and when the last point read it.
ticks_at() { awk '{print $14 + $15}' "/proc/$web/stat"; }
last_ticks=$(ticks_at)
last_time=$(date +%s.%N)
point() {
  local now_ticks now_time
  now_ticks=$(ticks_at)
  now_time=$(date +%s.%N)
  printf '%-32s %s, CPU %s %% since the last point\n' "$1" "$(memory)" \
    "$(awk -v t="$((now_ticks - last_ticks))" -v hz="$(getconf CLK_TCK)" -v s="$now_time" -v l="$last_time" \
      'BEGIN {printf "%.1f", 100 * t / hz / (s - l)}')"
  last_ticks=$now_ticks
  last_time=$now_time
  if [ -n "${THREADS:-}" ]; then
    echo "  threads: $(cat /proc/"$web"/task/*/comm 2>/dev/null | sed 's/[0-9]*$//' | sort | uniq -c | awk '{printf "%s%s ", $2, ($1 > 1 ? "x" $1 : "")}')"
  fi
  if [ -n "${SMAPS_DIR:-}" ]; then mkdir -p "$SMAPS_DIR" && cp "/proc/$web/smaps" "$SMAPS_DIR/${1// /_}"; fi
}
# Sends the web process SIGNAL for the probe and waits for its next report line starting with PREFIX.
signal_web() {  # SIGNAL REPORT_PREFIX
  local reports
  reports=$(grep -c "^$2" "$out" || true)
  kill -"$1" "$web"
  for _ in $(seq 100); do [ "$(grep -c "^$2" "$out")" -gt "$reports" ] && break; sleep 0.1; done
  sleep 1
}
released() {  # NAME
  point "$1"
  signal_web USR1 'js heap'
  echo "  $(grep '^js heap:' "$out" | tail -1); $(grep '^malloc:' "$out" | tail -1)"
  point "$1, collected"
  signal_web USR2 'released: scavenged'
  point "$1, allocators released"
  signal_web WINCH 'released: pressure'
  point "$1, low-memory release"
}

echo "share heap: one window watching $cycles shares of ${share_seconds} s; $(uptime | sed 's/.*load average/load average/')"
sleep 10
released "before"
for cycle in $(seq "$cycles"); do
  rm -f "$work/sharer/probe.out"
  spawn bash -c "source $work/sharer/env; exec taskset -c $rest_cpu $build/tools/voiceprobe/voiceprobe \
    --server 127.0.0.1:$port --name sharer --token tok --channel 1 --audio fake --fake-input silence \
    --share main --fps 30 --camera synthetic < /dev/null > $work/sharer/probe.out 2>&1"
  sharer=$spawned
  wait_for "$work/sharer/probe.out" '"event":"share_started"' 20
  sleep "$share_seconds"
  point "share $cycle"
  stop_group "$sharer"
  sleep "$after_seconds"
  point "after share $cycle"
  [ -n "${CAMERA_SECONDS:-}" ] || continue
  rm -f "$work/sharer/probe.out"
  spawn bash -c "source $work/sharer/env; exec taskset -c $rest_cpu $build/tools/voiceprobe/voiceprobe \
    --server 127.0.0.1:$port --name sharer --token tok --channel 1 --audio fake --fake-input silence \
    --camera synthetic < /dev/null > $work/sharer/probe.out 2>&1"
  sharer=$spawned
  wait_for "$work/sharer/probe.out" '"event":"camera_started"' 20
  sleep "$CAMERA_SECONDS"
  point "camera $cycle"
  stop_group "$sharer"
  sleep "$after_seconds"
  point "after camera $cycle"
done
released "at the end"
grep -o 'video \(screen\|camera\) of .*' "$out" | sed "s/^/the page: /" || true
echo "\"channel is full\": $(grep -c 'channel is full' "$out" || true); $(uptime | sed 's/.*load average/load average/')"
