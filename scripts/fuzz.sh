#!/usr/bin/env bash
# Builds every libFuzzer target with clang, ASan and UBSan, and runs each for SECONDS (default 600).
# Every sanitizer finding stops the target and fails the run.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-600}
shift || true
build=${DOVRIN_FUZZ_BUILD_DIR:-build-fuzz}
source scripts/clang.sh
cmake -S . -B "$build" -G Ninja -DDOVRIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Read the whole target list before matching: grep -q stopping early would end ninja with SIGPIPE, and under
# pipefail that failure would read as "no fuzz targets" and skip the smoke.
targets_known=$(cmake --build "$build" --target help)
if ! grep -q '^fuzz_all' <<<"$targets_known"; then
  echo "no fuzz targets"
  exit 0
fi
cmake --build "$build" --target fuzz_all -j "$(bash scripts/build-jobs.sh)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
for t in "${targets[@]}"; do
  bin=$(find "$build/fuzz" -type f -executable -name "$t" | head -1)
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  echo "-- $t for ${seconds}s"
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 "$corpus" "${seeds[@]}" 2>"$build/$t.log" \
    || { tail -50 "$build/$t.log"; echo "fuzz target $t failed"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
done
