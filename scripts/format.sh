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
unformatted=0
for file in "${files[@]}"; do
  if ! "$tool" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    unformatted=1
  fi
done
exit "$unformatted"
