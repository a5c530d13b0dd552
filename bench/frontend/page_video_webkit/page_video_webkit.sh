#!/usr/bin/env bash
# The page's video drawing in the shell's own WebKit: each way of putting a decoded 1080p picture on
# screen against a bare decode in the same page (frontend/bench/video-webkit.mjs, on VIDEO_BENCH_CPU,
# default core 14). Nothing runs where the clone has no page. Usage: page_video_webkit.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?build directory}")
cd "$(dirname "$0")/../../.."
[ -f frontend/package.json ] || exit 0
bash scripts/page.sh > /dev/null
bash scripts/page.sh --run npm run -s bench:video-webkit -- "$build"
