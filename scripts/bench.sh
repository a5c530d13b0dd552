#!/usr/bin/env bash
# Builds in the build type the program ships in (RelWithDebInfo, like scripts/run.sh and scripts/test.sh)
# and runs every benchmark (or the ones named, in that order). Usage: scripts/bench.sh [NAME...]
# NAME is a benchmark program (bench_..., built from bench/) or a harness: a script named after its own
# folder, bench/.../NAME/NAME.sh (bench/desktop/call_cost/call_cost.sh is call_cost), run as
# `NAME.sh BUILD_DIR`; its header says what it measures and which variables pin it to cores.
# `scripts/bench.sh --list` names every harness with the start of its header, building nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Every harness as "NAME PATH", by path.
harnesses() {
  local path name
  while read -r path; do
    name=$(basename "$path" .sh)
    [ "$(basename "$(dirname "$path")")" = "$name" ] && echo "$name $path"
  done < <(find bench -mindepth 2 -type f -name '*.sh' | sort)
}

if [ "${1:-}" = --list ]; then
  harnesses | while read -r name path; do
    # The header's comment from its second line on, up to its first colon or the end of its first sentence.
    printf '%-18s %s\n' "$name" "$(awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); printf "%s ", $0 }' "$path" |
      sed -E 's/([.]) .*/\1/; s/: .*//')"
  done
  exit 0
fi

bash scripts/install-deps.sh
build=${DOVRIN_BENCH_BUILD_DIR:-build-bench}
bash scripts/configure.sh "$build" -DDOVRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)"

declare -A harness=()
while read -r name path; do harness[$name]=$path; done < <(harnesses)
names=("$@")
if [ $# -eq 0 ]; then
  mapfile -t names < <(find "$build/bench" -type f -executable -name 'bench_*' -printf '%f\n' | sort
    harnesses | cut -d' ' -f1)
fi
for n in "${names[@]}"; do
  if [ -n "${harness[$n]:-}" ]; then
    echo "== $n"
    bash "${harness[$n]}" "$build"
    continue
  fi
  bin=$(find "$build/bench" -type f -executable -name "$n" | head -1)
  if [ -z "$bin" ]; then
    echo "no benchmark program or harness named $n (scripts/bench.sh --list names the harnesses)" >&2
    exit 2
  fi
  echo "== $n"
  "$bin"
done
