#!/usr/bin/env bash
# Installs and builds the web page (frontend/) when its sources changed: the same step the C++ build
# runs before it embeds the page (cmake/page.cmake). With --run, it instead runs COMMAND in frontend/
# with the Node.js the page is built with first on PATH: the machine's, or where that is older than
# the page's tools need, the one the page build fetches (cmake/page_node.cmake), fetched first if
# needed. Usage: scripts/page.sh [--run COMMAND ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
node=$(command -v node || true)
npm=$(command -v npm || true)
if [ -z "$node" ] || [ -z "$npm" ]; then
  echo "the web page is built with Node.js and npm: \`node\` or \`npm\` is not on PATH (scripts/install-deps.sh installs Debian's)" >&2
  exit 1
fi
page=(cmake -DNODE="$node" -DNPM="$npm" -DPAGE_DIR="$root/frontend")
if [ "${1:-}" != --run ]; then
  exec "${page[@]}" -P cmake/page.cmake
fi
shift
path_file=$(mktemp)
trap 'rm -f "$path_file"' EXIT
"${page[@]}" -DPATH_OUT="$path_file" -P cmake/page.cmake
first=$(cat "$path_file")
rm -f "$path_file"
trap - EXIT
cd frontend
if [ -n "$first" ]; then export PATH="$first:$PATH"; fi
exec "$@"
