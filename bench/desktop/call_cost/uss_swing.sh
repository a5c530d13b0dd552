#!/usr/bin/env bash
# How far a window's web process swings between its collections: every INTERVAL seconds (default 2)
# for SECONDS, the USS and PSS (smaps_rollup) of the WebKitWebProcess whose CPU affinity is exactly
# CPU_LIST (call_cost.sh pins each window's tree to its own cores), then the lowest, median and highest
# of each and the spread (highest - lowest). Usage: uss_swing.sh CPU_LIST SECONDS [INTERVAL]; run beside
# call_cost.sh, started when its state of interest starts. SKIP=S leaves the first S seconds out (a soak's
# start); SAMPLES=FILE keeps the readings there ("SECONDS USS_MB PSS_MB").
set -euo pipefail
# shellcheck source=bench/support/median.sh
source "$(dirname "$0")/../../support/median.sh"
cpus=${1:?cpu list}
seconds=${2:?seconds}
interval=${3:-2}
# Only a process started after this script: an earlier run's may still be there.
began=$(date +%s)
find_web() {
  local pid age
  for pid in $(ps -o pid= -C WebKitWebProces); do
    age=$(ps -o etimes= -p "$pid" 2>/dev/null | tr -d ' ')
    [ -n "$age" ] && [ $(($(date +%s) - age)) -ge "$began" ] || continue
    [ "$(taskset -cp "$pid" 2>/dev/null | sed 's/.*: //')" = "$cpus" ] && { echo "$pid"; return; }
  done
}
web=""
for _ in $(seq 120); do
  web=$(find_web)
  [ -n "$web" ] && break
  sleep 1
done
[ -n "$web" ] || { echo "no web process on cpus $cpus" >&2; exit 1; }
start=$SECONDS
end=$((SECONDS + seconds))
samples=$(mktemp)
while [ $SECONDS -lt "$end" ] && [ -r "/proc/$web/smaps_rollup" ]; do
  reading=$(awk '/^Private_(Clean|Dirty):/ {u += $2} /^Pss:/ {p += $2} END {printf "%.1f %.1f", u / 1024, p / 1024}' \
    "/proc/$web/smaps_rollup" 2>/dev/null || true)
  [ -z "${SAMPLES:-}" ] || echo "$((SECONDS - start)) $reading" >> "$SAMPLES"
  [ $((SECONDS - start)) -lt "${SKIP:-0}" ] || [ -z "$reading" ] || echo "$reading" >> "$samples"
  sleep "$interval"
done
stat() {  # COLUMN NAME
  local column low high
  column=$(cut -d' ' -f"$1" "$samples" | sort -g)
  [ -n "$column" ] || return 0
  low=$(head -n 1 <<< "$column")
  high=$(tail -n 1 <<< "$column")
  printf '%s low %.1f median %.1f high %.1f MB, spread %.1f MB' "$2" "$low" "$(median <<< "$column")" "$high" \
    "$(awk -v l="$low" -v h="$high" 'BEGIN { print h - l }')"
}
echo "web process $web on cpus $cpus, $(wc -l < "$samples") readings every ${interval} s: $(stat 1 USS); $(stat 2 PSS)"
rm -f "$samples"
