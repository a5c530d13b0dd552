#!/usr/bin/env bash
# Installs and builds the web page (frontend/) when needed. Usage: scripts/page.sh BUILD_DIR
# `npm ci` runs only when frontend/package-lock.json (or the Node version) changed since the last
# install or node_modules is missing; `npm run build` only when a page file changed since the last
# build or frontend/dist is missing. The hashes of the last successful steps are kept in BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:?usage: scripts/page.sh BUILD_DIR}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# Every file that can change the installed packages or the built page; outputs, installed packages
# and test results are left out.
page_files() {
  find frontend \( -path frontend/node_modules -o -path frontend/dist -o -path frontend/test-results \
    -o -path frontend/playwright-report -o -name '.*' \) -prune -o -type f -print0 | LC_ALL=C sort -z
}

install_hash=$( { node --version; cat frontend/package-lock.json; } | sha256sum | cut -d' ' -f1)
install_stamp="$build/page-install.stamp"
if [ ! -d frontend/node_modules ] || [ "$(cat "$install_stamp" 2>/dev/null)" != "$install_hash" ]; then
  echo "== web page: install"
  rm -f "$install_stamp" "$build/page-build.stamp"
  (cd frontend && npm ci --no-audit --no-fund)
  echo "$install_hash" >"$install_stamp"
fi

build_hash=$( { echo "$install_hash"; page_files | xargs -0 sha256sum; } | sha256sum | cut -d' ' -f1)
build_stamp="$build/page-build.stamp"
if [ ! -f frontend/dist/index.html ] || [ "$(cat "$build_stamp" 2>/dev/null)" != "$build_hash" ]; then
  echo "== web page: build"
  rm -f "$build_stamp"
  (cd frontend && npm run build)
  echo "$build_hash" >"$build_stamp"
fi
