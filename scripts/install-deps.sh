#!/usr/bin/env bash
# Installs the Debian packages listed in deps/debian-packages.txt that are not installed yet, and
# Debian's `nodejs` and `npm` where the machine has no Node.js at all (a Node.js from elsewhere is
# used as it is; where the one found is older than the web page's tools need, the page build fetches
# its own: cmake/page_node.cmake). Runs as root (or through sudo when available). Does nothing when
# everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list="$here/deps/debian-packages.txt"
wanted=()
while IFS= read -r line; do
  pkg=${line%%#*}
  read -r pkg _ <<<"$pkg" || true
  if [ -n "$pkg" ]; then wanted+=("$pkg"); fi
done < "$list"
if ! command -v node >/dev/null; then wanted+=(nodejs npm); fi
# One query for the whole list (a start with everything present stays fast).
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
  awk '$NF == "installed" { print $1 }')
missing=()
for pkg in "${wanted[@]}"; do
  found=0
  for have in "${installed[@]}"; do [ "$have" = "$pkg" ] && { found=1; break; }; done
  [ $found -eq 1 ] || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
