#!/usr/bin/env bash
# Builds in the build type the program ships in (RelWithDebInfo, like scripts/run.sh and scripts/test.sh)
# and runs every benchmark (or the ones named). Usage: scripts/bench.sh [NAME...]
# NAME is a benchmark program (bench_...), page_chat (the page's benchmarks in Chromium), page_video_webkit
# (the page's video drawing in the window's own WebKit, on VIDEO_BENCH_CPU, default core 14) or two_probes
# (two voiceprobes through the test server for 60 s; B_CPU and REST_CPU pin them, see its header) or
# call_cost (two real windows in a call, 30 s per state; TALK_CPU, LISTEN_CPU and REST_CPU pin them) or
# mouth_to_ear (clicks from one real window's microphone to the other's speaker, five runs; the same
# variables pin them) or chat_heap (one real window's JS heap as a busy call chat passes 500 lines; CPU
# pins it) or share_heap (what watched shares leave in one real window's web process; LISTEN_CPU and
# REST_CPU pin it) or server_burst (bursts of 300 to 50,000 server events at once into one real window).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${DOVRIN_BENCH_BUILD_DIR:-build-bench}
bash scripts/configure.sh "$build" -DDOVRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)"
names=()
page_chat=0
page_video_webkit=0
two_probes=0
call_cost=0
mouth_to_ear=0
chat_heap=0
share_heap=0
server_burst=0
for n in "$@"; do
  case "$n" in
    page_chat) page_chat=1 ;;
    page_video_webkit) page_video_webkit=1 ;;
    two_probes) two_probes=1 ;;
    call_cost) call_cost=1 ;;
    mouth_to_ear) mouth_to_ear=1 ;;
    chat_heap) chat_heap=1 ;;
    share_heap) share_heap=1 ;;
    server_burst) server_burst=1 ;;
    *) names+=("$n") ;;
  esac
done
if [ $# -eq 0 ]; then
  page_chat=1
  page_video_webkit=1
  two_probes=1
  call_cost=1
  mouth_to_ear=1
  chat_heap=1
  share_heap=1
  server_burst=1
  mapfile -t names < <(find "$build/bench" -type f -executable -name 'bench_*' -printf '%f\n' | sort)
fi
for n in "${names[@]}"; do
  bin=$(find "$build/bench" -type f -executable -name "$n" | head -1)
  echo "== $n"
  "$bin"
done
# Two voice sessions in real time: the listener's CPU per thread and memory against the bare decoding
# and denoising of the same speech.
if [ "$two_probes" = 1 ]; then
  echo "== two_probes"
  bash bench/client/session/two_probes.sh "$build"
fi
# Two real windows in a call: CPU and memory of each window's processes per state, against a headless
# listener in the same run.
if [ "$call_cost" = 1 ]; then
  echo "== call_cost"
  bash bench/desktop/call_cost/call_cost.sh "$build"
fi
# Two real windows in a call: the delay of clicks from the talker's microphone to the listener's speaker.
if [ "$mouth_to_ear" = 1 ]; then
  echo "== mouth_to_ear"
  bash bench/desktop/mouth_to_ear/mouth_to_ear.sh "$build"
fi
# One real window's page while a busy call chat passes the 500 lines it keeps: the live JS heap.
if [ "$chat_heap" = 1 ]; then
  echo "== chat_heap"
  bash bench/desktop/chat_heap/chat_heap.sh "$build"
fi
# One real window watching shares that start and stop: what its web process keeps after each.
if [ "$share_heap" = 1 ]; then
  echo "== share_heap"
  bash bench/desktop/share_heap/share_heap.sh "$build"
fi
# Bursts of server events at once into one real window: whether the session stays and every user shows.
if [ "$server_burst" = 1 ]; then
  echo "== server_burst"
  bash bench/desktop/server_burst/server_burst.sh "$build"
fi
# The page's chat, composer and video benchmarks run in Chromium on the built page.
if [ "$page_chat" = 1 ] && [ -f frontend/package.json ]; then
  echo "== page_chat"
  bash scripts/page.sh >/dev/null
  bash scripts/page.sh --run npm run -s bench:chat
  echo "== page_compose"
  bash scripts/page.sh --run npm run -s bench:compose
  echo "== page_video"
  bash scripts/page.sh --run npm run -s bench:video
fi
# The page's video drawing in the shell's own WebKit: each way of putting a decoded 1080p picture on
# screen against a bare decode in the same page.
if [ "$page_video_webkit" = 1 ] && [ -f frontend/package.json ]; then
  echo "== page_video_webkit"
  build_path=$(realpath "$build")
  bash scripts/page.sh >/dev/null
  bash scripts/page.sh --run npm run -s bench:video-webkit -- "$build_path"
fi
