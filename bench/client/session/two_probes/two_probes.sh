#!/usr/bin/env bash
# Two voiceprobes on fake audio through the test server: A talks synthetic speech, B listens with voice
# activity and light noise suppression. For each of ROUNDS rounds (default 5) of SECONDS (default 30),
# one after the other while the two keep running: B's CPU per thread (% of one core over the round)
# with how often each thread went to sleep and woke (per second); over the same seconds, on B's core,
# bare_receive decodes the same speech encoded as A sends it and runs it through arnndn, and B's CPU
# is printed as a multiple of that floor; and wakeup_cost shows what threads that only sleep (4, 10 and
# 20 ms) pay per wakeup there. Then B's peak resident memory (VmHWM) and the median of the rounds'
# multiples, the figure to compare (one round moves with the machine's other load by 10-20 %).
# Usage: two_probes.sh BUILD_DIR [SECONDS]
# B_CPU and REST_CPU (core lists for taskset) pin B, and the server with A, to fixed cores.
set -euo pipefail
# shellcheck source=bench/support/median.sh
source "$(dirname "$0")/../../../support/median.sh"
build=${1:?build directory}
seconds=${2:-30}
rounds=${ROUNDS:-5}
pin_b=(); pin_rest=()
[ -n "${B_CPU:-}" ] && pin_b=(taskset -c "$B_CPU")
[ -n "${REST_CPU:-}" ] && pin_rest=(taskset -c "$REST_CPU")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

espeak-ng -w "$work/speech22.wav" "The quick brown fox jumps over the lazy dog. Voice sessions carry speech \
between people in real time, frame by frame, twenty milliseconds at a time, while the network delays, reorders \
and drops some of the packets on the way." >/dev/null
sox -V1 "$work/speech22.wav" -r 48000 -c 1 -b 16 "$work/speech.wav"

mkfifo "$work/srv_in"
sleep $((rounds * seconds + 30)) > "$work/srv_in" &
"${pin_rest[@]}" "$build/tools/testserver/dovrin-testserver" --port 0 < "$work/srv_in" > "$work/srv.out" 2>/dev/null &
for _ in $(seq 50); do grep -q listening "$work/srv.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/srv.out")

run=$((rounds * seconds + 4))
"${pin_rest[@]}" "$build/tools/voiceprobe/voiceprobe" --server "127.0.0.1:$port" --name a --channel 1 --audio fake \
  --fake-input "$work/speech.wav" --duration "$run" < /dev/null > "$work/a.out" 2>/dev/null &
sleep 0.5
"${pin_b[@]}" "$build/tools/voiceprobe/voiceprobe" --server "127.0.0.1:$port" --name b --channel 1 --audio fake \
  --vad -45 --ns light --duration "$run" < /dev/null > "$work/b.out" 2>/dev/null &
b=$!
sleep 2
ticks=$(getconf CLK_TCK)
# Sleeps: the thread's voluntary context switches.
switches() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$1/status"; }
ratios=()
for round in $(seq "$rounds"); do
  declare -A first first_sleeps
  for t in /proc/$b/task/*; do
    read -r -a f < "$t/stat"
    first[$(cat "$t/comm")]=$(( ${f[13]} + ${f[14]} ))
    first_sleeps[$(cat "$t/comm")]=$(switches "$t")
  done
  "${pin_b[@]}" "$build/bench/client/session/bare_receive" "$work/speech.wav" "$seconds" > "$work/bare.out" &
  bare=$!
  "${pin_b[@]}" "$build/bench/client/session/wakeup_cost" "$seconds" 4 10 20 > "$work/wakeups.out" &
  wakeups=$!
  sleep "$seconds"
  echo "== round $round  ($(uptime | sed 's/.*load average/load average/'))"
  echo "thread                % of a core over ${seconds} s, wakeups per s"
  total=0
  for t in /proc/$b/task/*; do
    name=$(cat "$t/comm")
    read -r -a f < "$t/stat"
    used=$(( ${f[13]} + ${f[14]} - ${first[$name]:-0} ))
    sleeps=$(( $(switches "$t") - ${first_sleeps[$name]:-0} ))
    total=$(( total + used ))
    printf '%-20s %6.2f %8.0f\n' "$name" "$(echo "scale=4; 100 * $used / $ticks / $seconds" | bc)" \
      "$(echo "scale=4; $sleeps / $seconds" | bc)"
  done
  unset first first_sleeps
  all=$(echo "scale=4; 100 * $total / $ticks / $seconds" | bc)
  printf '%-20s %6.2f\n' "(all)" "$all"
  wait $bare $wakeups
  cat "$work/bare.out" "$work/wakeups.out"
  floor=$(sed -n 's/^bare decode + arnndn: \([0-9.]*\) %.*/\1/p' "$work/bare.out")
  ratio=$(echo "scale=4; $all / $floor" | bc)
  ratios+=("$ratio")
  printf 'B over bare decode + arnndn: %.2f\n' "$ratio"
done
grep VmHWM /proc/$b/status
printf 'B over its floor, median of %d rounds: %.2f (rounds: %s)\n' "$rounds" \
  "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}"
wait $b
own=$(sed -n 's/.*"event":"started","user_id":\([0-9]*\).*/\1/p' "$work/b.out")
echo "B's own user: $own; speaking starts heard from others: $(grep '"speaking":true' "$work/b.out" | grep -vc "\"user_id\":$own,")"
