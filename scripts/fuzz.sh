#!/usr/bin/env bash
# Builds every libFuzzer target with clang, ASan and UBSan, and runs each for SECONDS (default 600).
# Every sanitizer finding stops the target and fails the run; its reproducer goes to
# BUILD/fuzz-artifacts/TARGET/ and its log, with a symbolised stack, to BUILD/TARGET.log. The build
# folder is the one scripts/sanitize.sh uses too.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   Environment: DOVRIN_SANITIZE_BUILD_DIR (default build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-600}
shift || true
build=${DOVRIN_SANITIZE_BUILD_DIR:-build-sanitize}
source scripts/clang.sh
configure_sanitized "$build" >/dev/null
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
# The targets run side by side, as many at once as there are cores (and memory: each may take 2 GiB),
# each writing its log; the summary comes in the targets' order once all have ended.
parallel=$(bash scripts/build-jobs.sh)
run_one() {
  local t=$1 bin corpus artifacts seeds=()
  bin=$(find "$build/fuzz" -type f -executable -name "$t" | head -1)
  corpus="$build/corpus/$t"
  artifacts="$build/fuzz-artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  rm -f "$build/$t.failed"
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" 2>"$build/$t.log" \
    || touch "$build/$t.failed"
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  echo "-- $t for ${seconds}s"
  if [ -f "$build/$t.failed" ]; then
    tail -50 "$build/$t.log"
    find "$build/fuzz-artifacts/$t" -type f -printf 'reproducer: %p\n'
    echo "fuzz target $t failed"
    failed=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
  fi
done
exit "$failed"
