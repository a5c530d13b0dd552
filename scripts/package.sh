#!/usr/bin/env bash
# Builds the Debian package of the program and checks it; prints the .deb's path as its last line.
#
#   bash scripts/package.sh            # build-package/dovrin_<version>_<arch>.deb
#
# Everything it writes is in a build folder of its own (DOVRIN_PACKAGE_BUILD_DIR, default
# build-package/, which git ignores); the source tree is only read. The folder is a CMake build of the
# program and its page module only (no tests, no benchmarks), without the updater's release settings
# (the package manager updates a packaged copy), installed under /usr by CPack's DEB generator; beside
# CMake's files it holds
#   package-page/   a copy of frontend/'s sources, installed and built there (cmake/page.cmake); the program embeds
#                   its dist/ through DOVRIN_PAGE_DIST, so frontend/node_modules and frontend/dist stay
#   package-docs/   the package's copyright file (packaging/copyright.py) and changelog
# At the default place, one level below the clone like build/, the compiler cache answers what build/
# compiled already.
# Then lintian checks the package (errors fail the script; the warnings it keeps are explained in the
# README), and the package is unpacked with dpkg-deb -x into a temporary root whose program runs a smoke
# run (--smoke) on a virtual screen and a private session bus.
#
# Environment: DOVRIN_PACKAGE_BUILD_DIR, DOVRIN_MODELS_DIR (as for every build), DOVRIN_PACKAGE_JOBS
# (compile jobs; default scripts/build-jobs.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
out=${DOVRIN_PACKAGE_BUILD_DIR:-$root/build-package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${DOVRIN_PACKAGE_JOBS:-$(bash scripts/build-jobs.sh)}
say() { printf 'package: %s\n' "$*" >&2; }

# The page, from a copy of its sources: what git sees of frontend/ (tracked and new files, not what an
# install or a build left there, which git ignores). Files deleted since are left out.
page="$out/package-page"
mkdir -p "$page"
say "copying the page's sources to $page"
(cd frontend && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done) |
  (cd frontend && tar --null -T - -cf -) |
  (cd "$page" && rm -rf src public && tar -xf -)
# The same step as every build's (npm ci when its lock changed, npm run build), with the Node.js it
# fetches into $page/.node where the machine's is older than the page's tools need.
say "installing and building the page"
rm -rf "$page/dist"
cmake -DNODE="$(command -v node)" -DNPM="$(command -v npm)" -DPAGE_DIR="$page" -P cmake/page.cmake >&2

# The documents the package carries beside the program.
docs="$out/package-docs"
mkdir -p "$docs"
models=${DOVRIN_MODELS_DIR:-}
if [ -z "$models" ]; then
  for candidate in "$root/../shared/models" "$root/../../shared/models"; do
    [ -d "$candidate" ] && { models=$candidate; break; }
  done
fi
python3 packaging/copyright.py --page "$page" ${models:+--models "$models"} "$docs/copyright"
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' frontend/shell.config.json)
# The date the version was set (its file's last commit), so that a rebuild of one release is the same.
date=$(git log -1 --format=%cD -- frontend/shell.config.json 2>/dev/null || true)
[ -n "$date" ] || date=$(date -R)
printf 'dovrin (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$version" "$version" \
  "The Dovrin developers <developers@dovrin.org>" "$date" | gzip -9n >"$docs/changelog.gz"

build=$out
say "configuring $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVRIN_WERROR=ON \
  -DDOVRIN_TESTS=OFF -DDOVRIN_BENCH=OFF -DDOVRIN_UPDATER=OFF -DDOVRIN_PAGE_DIST="$page/dist" \
  -DDOVRIN_PACKAGE=ON -DDOVRIN_PACKAGE_DOCS="$docs" -DCMAKE_INSTALL_PREFIX=/usr \
  ${models:+-DDOVRIN_MODELS_DIR="$models"} >&2
say "building the program ($jobs jobs)"
cmake --build "$build" -j "$jobs" --target dovrin dovrin_page_extension dovrin_manual >&2
rm -f "$build"/dovrin_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/dovrin_*.deb)

say "lintian"
lintian_out="$out/lintian.txt"
lintian --info --display-level '>=warning' "$deb" >"$lintian_out" 2>&1 || true
cat "$lintian_out" >&2
if grep -q '^E: ' "$lintian_out"; then
  say "lintian found errors"
  exit 1
fi

say "running the unpacked program (--smoke)"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked/root"
mkdir -p "$unpacked/home" "$unpacked/run"
chmod 700 "$unpacked/run"
if ! HOME="$unpacked/home" XDG_RUNTIME_DIR="$unpacked/run" XDG_CONFIG_HOME="$unpacked/home/config" \
  XDG_CACHE_HOME="$unpacked/home/cache" timeout -k 10 120 sh tests/support/with_xvfb.sh 1280x800x24 \
  dbus-run-session -- "$unpacked/root/usr/bin/dovrin" --smoke --config-dir "$unpacked/home/config" \
  >"$out/smoke.txt" 2>&1; then
  cat "$out/smoke.txt" >&2
  say "the unpacked program's smoke run failed"
  exit 1
fi
grep -q "smoke run done, closing" "$unpacked/home/config/desktop.log" || {
  cat "$unpacked/home/config/desktop.log" >&2
  say "the unpacked program did not finish its smoke run"
  exit 1
}
say "the unpacked program ran its smoke run; its page module: $(ls "$unpacked/root/usr/lib/dovrin-web")"
echo "$deb"
