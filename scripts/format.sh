#!/usr/bin/env bash
# Formats the C++ tree (our own sources, not deps/ or the web page) with clang-format 14 and the
# project's .clang-format. With --check, changes nothing: lists the files that are not formatted and
# exits 1 when there is any. Usage: scripts/format.sh [--check] [FILE...] (default: every tracked
# .h and .cpp file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "format.sh: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp' | grep -v -e '^deps/' -e '^frontend/')
fi
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 "$tool" -i --style=file
  exit 0
fi
# Fifty files a call, as many calls at once as there are cores: one call per file spent most of the
# check starting the tool. A file the tool could not read at all is listed as well: its call reports
# no format violation for it, and the call's status tells it apart from a clean batch.
check_batch() {
  local tool=$1 out status=0 file
  shift
  out=$("$tool" --style=file --dry-run -Werror "$@" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 0 ] && return 0
  for file in "$@"; do
    if grep -qF -- "$file:" <<<"$out" || ! "$tool" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
      echo "$file"
    fi
  done
}
export -f check_batch
listed=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" bash -c 'check_batch "$@"' _ "$tool" | sort)
[ -z "$listed" ] && exit 0
echo "$listed"
exit 1
