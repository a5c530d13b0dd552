#!/usr/bin/env bash
# Scheduler trace of one row of bench_client_video_encode on the given cores, read by slice_overlap.py:
# how many of the library's slice threads ran at once in each frame. Needs perf and root (tracepoints).
#   trace.sh BUILD_DIR CORES [FILTER]   e.g. trace.sh build 9,10,11,14 'bm_encode_desktop/Desktop_1920x1080_4threads'
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: trace.sh BUILD_DIR CORES [FILTER]}
cores=${2:?usage: trace.sh BUILD_DIR CORES [FILTER]}
filter=${3:-bm_encode_desktop/Desktop_1920x1080_4threads}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
perf record -q -o "$work/sched.data" -C "$cores" -e sched:sched_switch -e sched:sched_wakeup -- \
  taskset -c "$cores" "$build/bench/client/video/bench_client_video_encode" --benchmark_filter="$filter" \
  2>"$work/stderr" | grep -E '^bm_' || true
perf script -i "$work/sched.data" -F tid,cpu,time,event,trace 2>/dev/null >"$work/sched.txt"
caller=$(grep -m1 -o 'next_comm=bench_client_vi next_pid=[0-9]*' "$work/sched.txt" | grep -o '[0-9]*$')
python3 "$here/slice_overlap.py" "$work/sched.txt" "$caller"
