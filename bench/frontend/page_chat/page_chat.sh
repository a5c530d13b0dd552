#!/usr/bin/env bash
# The page's chat, composer and video benchmarks (frontend/bench/) in Chromium on the built page, one
# after the other; the native build is not used. Nothing runs where the clone has no page.
# Usage: page_chat.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../../.."
[ -f frontend/package.json ] || exit 0
bash scripts/page.sh > /dev/null
bash scripts/page.sh --run npm run -s bench:chat
echo "== page_compose"
bash scripts/page.sh --run npm run -s bench:compose
echo "== page_video"
bash scripts/page.sh --run npm run -s bench:video
