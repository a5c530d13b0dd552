#!/usr/bin/env bash
# Lays out an install root that the updater may replace, or adds a version to one:
#
#   R/versions/<VERSION>/bin/dovrin
#   R/versions/<VERSION>/lib/dovrin-web/libdovrin_page_extension.so   (loaded by the page's processes)
#   R/current -> versions/<VERSION>      (switched by one rename)
#
# Start the program as R/current/bin/dovrin. The root must be writable by the user who runs it.
# Usage: tools/install-root/install.sh PROGRAM R [VERSION]
#   PROGRAM  the built program (usually build/desktop/main/dovrin); the page's module is taken from
#            lib/dovrin-web in the nearest folder above it that has one (the build folder, or the
#            prefix of an installed program)
#   VERSION  defaults to the version in frontend/shell.config.json
#
# A release archive for the updater holds one version's tree, e.g.:
#   tar -C R/versions/0.15.0 -czf dovrin-0.15.0-linux-x86_64.tar.gz bin lib
#   build/tools/release-sign/dovrin-release-sign sign KEYS/dovrin-release.key dovrin-0.15.0-linux-x86_64.tar.gz 0.15.0
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:?usage: install.sh PROGRAM R [VERSION]}
dest=${2:?usage: install.sh PROGRAM R [VERSION]}
version=${3:-$(sed -n 's/^  "version": *"\([^"]*\)".*/\1/p' "$root/frontend/shell.config.json" | head -n 1)}
if [ ! -x "$program" ]; then
  echo "install.sh: $program is not an executable" >&2
  exit 1
fi
module_name=libdovrin_page_extension.so
module=
dir=$(cd "$(dirname "$program")" && pwd)
while :; do
  if [ -f "$dir/lib/dovrin-web/$module_name" ]; then
    module="$dir/lib/dovrin-web/$module_name"
    break
  fi
  [ "$dir" = / ] && break
  dir=$(dirname "$dir")
done
# Without the module the window still works but sends video to its page as Base64 text.
if [ -z "$module" ]; then
  echo "install.sh: no lib/dovrin-web/$module_name above $program (build the dovrin_page_extension target)" >&2
  exit 1
fi
case "$version" in
  "" | *[!0-9A-Za-z.+-]*) echo "install.sh: \"$version\" is not a version" >&2; exit 1 ;;
esac
mkdir -p "$dest/versions"
target="$dest/versions/$version"
rm -rf "$target.staging"
mkdir -p "$target.staging/bin"
mkdir -p "$target.staging/lib/dovrin-web"
install -m 0755 "$program" "$target.staging/bin/dovrin"
install -m 0644 "$module" "$target.staging/lib/dovrin-web/$module_name"
sync "$target.staging/bin/dovrin" "$target.staging/lib/dovrin-web/$module_name"
rm -rf "$target"
mv "$target.staging" "$target"
ln -sfn "versions/$version" "$dest/current.next"
mv -T "$dest/current.next" "$dest/current"
echo "$dest/current/bin/dovrin"
