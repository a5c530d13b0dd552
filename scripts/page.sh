#!/usr/bin/env bash
# Installs and builds the web page (frontend/) when its sources changed: the same step the C++ build
# runs before it embeds the page (cmake/page.cmake). Usage: scripts/page.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -DNODE="$(command -v node)" -DNPM="$(command -v npm)" -DPAGE_DIR="$root/frontend" -P cmake/page.cmake
