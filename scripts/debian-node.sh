#!/usr/bin/env bash
# Runs a command the way a stock Debian 12 machine has Node.js: Debian's own nodejs 18.20 and npm 9 as
# /usr/bin/node and /usr/bin/npm, whatever Node.js this machine has otherwise. Nothing is installed:
# Debian's packages (nodejs, libnode108, npm and the Debian packages npm needs that this machine lacks)
# are downloaded with apt-get and unpacked into a folder of the cache, and the command runs in a
# private mount namespace where that folder's usr/share lies over /usr/share (Debian's Node.js loads
# npm and its own modules from /usr/share/nodejs), a two-line wrapper that starts Debian's node lies
# over /usr/bin/node, and Debian's npm over the npm in /usr/lib/node_modules. Needs root (unshare).
# Usage: scripts/debian-node.sh [COMMAND ARG...]   (default: print the versions of node and npm)
# Environment: DOVRIN_DEBIAN_NODE_DIR (default ~/.cache/dovrin/debian-node), the downloads and the root.
set -euo pipefail
node_version=18.20.4+dfsg-1~deb12u3
cache=${DOVRIN_DEBIAN_NODE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/dovrin/debian-node}
root="$cache/root-$node_version"
if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/debian-node.sh needs root (it mounts in a private namespace)" >&2
  exit 1
fi

if [ ! -x "$root/usr/bin/nodejs" ]; then
  debs="$cache/debs"
  mkdir -p "$debs"
  # npm's whole dependency tree, less what this machine has installed (it stays visible in the
  # namespace); Debian's nodejs and libnode108 always, at the version Debian 12 ships.
  mapfile -t tree < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances npm | grep -v -e '^ ' -e '^<' | sort -u)
  mapfile -t have < <(dpkg-query -W -f='${Package} ${Status}\n' "${tree[@]}" 2>/dev/null |
    awk '$NF == "installed" { print $1 }' | sort -u)
  mapfile -t wanted < <(comm -23 <(printf '%s\n' "${tree[@]}") <(printf '%s\n' "${have[@]}") |
    grep -v -x -e nodejs -e libnode108)
  (cd "$debs" && apt-get download -q "nodejs=$node_version" "libnode108=$node_version" "${wanted[@]}")
  rm -rf "$root.tmp"
  mkdir -p "$root.tmp"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root.tmp"; done
  mkdir -p "$root.tmp/wrapper"
  printf '#!/bin/sh\nLD_LIBRARY_PATH=%s exec %s "$@"\n' "$root/usr/lib/x86_64-linux-gnu" "$root/usr/bin/nodejs" \
    >"$root.tmp/wrapper/node"
  chmod +x "$root.tmp/wrapper/node"
  ln -s /usr/share/nodejs/npm/bin/npm-cli.js "$root.tmp/wrapper/npm"
  ln -s /usr/share/nodejs/npm/bin/npx-cli.js "$root.tmp/wrapper/npx"
  mv "$root.tmp" "$root"
fi

if [ $# -eq 0 ]; then set -- sh -c 'echo "node $(node --version) ($(command -v node)), npm $(npm --version) ($(command -v npm))"'; fi
# In the namespace: /usr/share with the root's usr/share over it, Debian's node over /usr/bin/node, and
# /usr/lib/node_modules holding only Debian's npm (this machine's /usr/bin/npm and npx point into it).
# Where this machine has none of them, the wrapper's folder comes first on PATH instead.
exec unshare -m --propagation private bash -c '
  set -e
  root=$1
  shift
  mount -t overlay overlay -o "lowerdir=$root/usr/share:/usr/share" /usr/share
  if [ -e /usr/bin/node ]; then mount --bind "$root/wrapper/node" /usr/bin/node; fi
  if [ -d /usr/lib/node_modules ]; then
    mount -t tmpfs tmpfs /usr/lib/node_modules
    mkdir /usr/lib/node_modules/npm
    mount --bind /usr/share/nodejs/npm /usr/lib/node_modules/npm
  fi
  if [ ! -e /usr/bin/node ] || [ ! -e /usr/bin/npm ]; then export PATH="$root/wrapper:$PATH"; fi
  exec "$@"' debian-node "$root" "$@"
