# Fake talkers for the call-cost benchmark's group states (sourced after homes.sh): N voiceprobes in
# voice channel 1 with fake sound cards, each sending real Opus packets of a tone of its own through the
# test server, with voice activity on as the window's default is (silence is not sent). Expects `work`,
# `build`, `port` and `here`; TALKERS_CPU (a taskset core list, default REST_CPU's) pins the probes,
# which also decode one another.
#
#   start_talkers 10 turns   # each talks and pauses by turns of 0.5-2 s (turns_wav.py), on its own clock
#   start_talkers 10 all     # each talks throughout
#   stop_talkers
talkers=()

start_talkers() {
  local count=$1 mode=$2 k input
  mkdir -p "$work/talkers"
  for ((k = 1; k <= count; k++)); do
    if [ "$mode" = turns ]; then
      input=$work/talkers/turns$k.wav
      [ -f "$input" ] || python3 "$here/turns_wav.py" "$input" "$k" $((200 + 15 * k)) 60
    else
      input=tone:$((200 + 15 * k))
    fi
    spawn bash -c "exec taskset -c ${TALKERS_CPU:-$rest_cpu} $build/tools/voiceprobe/voiceprobe --server 127.0.0.1:$port \
      --name talker$k --token tok --channel 1 --audio fake --fake-input $input --vad -45 \
      < /dev/null > $work/talkers/probe$k.out 2>&1"
    talkers+=("$spawned")
  done
  for ((k = 1; k <= count; k++)); do wait_for "$work/talkers/probe$k.out" '"event":"started"' 20; done
}

stop_talkers() {
  local g
  for g in "${talkers[@]}"; do stop_group "$g"; done
  talkers=()
}

# How often the speaking set of COUNT turn-taking talkers changes: each stretch's end, per second of
# their files (all of the same length).
turn_changes() {
  python3 - "$work/talkers" "$1" <<'PY'
import sys, wave, array
folder, count = sys.argv[1], int(sys.argv[2])
changes = seconds = 0
for k in range(1, count + 1):
    with wave.open(f"{folder}/turns{k}.wav") as w:
        s = array.array("h", w.readframes(w.getnframes()))
        seconds = len(s) / w.getframerate()
    # A stretch of tone ends where 20 ms windows change between silent and not.
    on = [any(s[i:i + 960]) for i in range(0, len(s), 960)]
    changes += sum(1 for a, b in zip(on, on[1:]) if a != b)
print(f"{changes / seconds:.1f}")
PY
}

# A headless member of channel 1 (fake sound card, silent, on COUNTER_CPU, default REST_CPU's: not on the
# talkers' cores, whose load would make it miss or add changes) whose session events count the speaking
# set's changes as a window's session sees them; sets `counter`.
start_counter() {
  spawn bash -c "exec taskset -c ${COUNTER_CPU:-$rest_cpu} $build/tools/voiceprobe/voiceprobe --server 127.0.0.1:$port \
    --name counter --token tok --channel 1 --audio fake --muted < /dev/null > $work/talkers/counter.out 2>&1"
  counter=$spawned
  wait_for "$work/talkers/counter.out" '"event":"started"' 20
}

# The changes of the speaking set the counter saw a second since its output had LINES lines.
changes_since() {
  tail -n +"$(($1 + 1))" "$work/talkers/counter.out" | awk -v s="$2" '/"event":"Speaking"/ { n++ } END { printf "%.1f", n / s }'
}

# How many cores a taskset list names ("8", "8-9,11": 3).
core_count() {
  local n=0 part
  for part in ${1//,/ }; do
    if [[ "$part" == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}

# The user and system ticks the talkers have used so far, all together.
talkers_ticks() {
  local g t=0 stat
  for g in "${talkers[@]}"; do
    stat=$(proc_stat "$g")
    [ -z "$stat" ] || t=$((t + $(cut -d' ' -f1 <<< "$stat") + $(cut -d' ' -f2 <<< "$stat")))
  done
  echo "$t"
}

# Whether a group state's figures hold, from what its counter saw and the talkers' load: the changes a
# second seen, the changes a second the talkers' files plan (turns) or nothing (all at once),
# the talkers' CPU as % of their cores. Prints "valid" or "not valid: WHY". Talkers short of CPU send
# late or in bursts, and every window (and the counter) then sees speakers stop and start that did not.
group_validity() {
  awk -v seen="$1" -v planned="$2" -v load="$3" 'BEGIN {
    why = ""
    if (planned == "" && seen > 1.0) why = sprintf("the set changed %.1f times a second while everyone talked", seen)
    if (planned != "" && seen > 1.5 * planned) why = sprintf("the set changed %.1f times a second, the files plan %.1f", seen, planned)
    if (planned != "" && seen < 0.5 * planned) why = sprintf("the set changed only %.1f times a second, the files plan %.1f", seen, planned)
    if (load > 85) why = (why == "" ? "" : why "; ") sprintf("the talkers used %.0f %% of their cores", load)
    print why == "" ? "valid" : "not valid: " why
  }'
}

# One group state over the talkers started: measures the window, then says how often the set changed,
# how much of their cores the talkers used, and whether the figures hold (into the figures as well).
measure_group() {
  local state=$1 count=$2 planned=${3:-} lines t0 w0 t1 w1 cores seen load validity
  wanted "$state" || return 0
  lines=$(wc -l < "$work/talkers/counter.out")
  t0=$(talkers_ticks)
  w0=$(date +%s.%N)
  measure "$state" listener
  t1=$(talkers_ticks)
  w1=$(date +%s.%N)
  cores=$(core_count "${TALKERS_CPU:-$rest_cpu}")
  seen=$(changes_since "$lines" $((seconds + 5)))
  load=$(awk -v t="$((t1 - t0))" -v hz="$ticks" -v a="$w0" -v b="$w1" -v c="$cores" 'BEGIN { printf "%.0f", 100 * t / hz / (b - a) / c }')
  validity=$(group_validity "$seen" "$planned" "$load")
  local plan=""
  [ -z "$planned" ] || plan=" (the talkers' files: $planned)"
  echo "$state: the speaking set changed $seen times a second$plan; the $count talkers used $load % of their $cores core(s) (${TALKERS_CPU:-$rest_cpu}): $validity"
  echo "$state validity $validity" >> "$work/figures"
}

# The group states: the listener's window alone in channel 1 with COUNT talkers, all talking at once
# (all-COUNT), then taking turns (turns-COUNT), over the same seconds each; ROUNDS (default 1) repeats
# the pair, so that the two alternate in the same minutes. GROUP_ARGS are further dovrin arguments for
# the window (--motion reduced, say); POINTER="X Y" rests the pointer there in the window (a user's hand
# on the mouse) before the first state, where no pointer has entered the page otherwise.
group_states() {
  local count=$1 round
  # shellcheck disable=SC2086
  start_window listener "$listen_cpu" ${GROUP_ARGS:-}
  if [ -n "${POINTER:-}" ]; then
    # shellcheck disable=SC2086
    (source "$work/listener/env"; xdotool mousemove ${POINTER} sleep 0.2 mousemove_relative 1 0 sleep 0.2 mousemove ${POINTER})
  fi
  mkdir -p "$work/talkers"
  start_counter
  for ((round = 1; round <= ${ROUNDS:-1}; round++)); do
    if wanted "all-$count"; then
      start_talkers "$count" all
      measure_group "all-$count" "$count"
      stop_talkers
    fi
    start_talkers "$count" turns
    measure_group "turns-$count" "$count" "$(turn_changes "$count")"
    stop_talkers
  done
  stop_group "$counter"
  stop_window listener
}

# The group goals from the figures measure_trees printed: each turn-taking state's tree over the same
# talkers all talking at once (the last round's of each), and whether both states' figures hold.
summarize_group_goals() {
  awk '
    $3 == "(tree)" && $1 ~ /^(all|turns)-[0-9]+$/ { cpu[$1] = $5; web[$1] = web[$1] }
    $3 == "WebKitWebProces" && $1 ~ /^(all|turns)-[0-9]+$/ { web[$1] = $5 }
    $2 == "validity" { v = $0; sub(/^[^ ]+ validity /, "", v); valid[$1] = v }
    END {
      for (s in cpu) {
        if (s !~ /^turns-/) continue
        n = substr(s, 7); a = "all-" n
        if (!(a in cpu)) continue
        holds = (valid[s] == "valid" && valid[a] == "valid") ? "" : sprintf(" NOT VALID (%s: %s; %s: %s)", a, valid[a], s, valid[s])
        printf "%s talkers taking turns over all talking at once, window tree: %.2f / %.2f = %.2fx (goal <= 1.5); web process %.2f / %.2f%s\n", n, cpu[s], cpu[a], cpu[s] / (cpu[a] > 0 ? cpu[a] : 1), web[s], web[a], holds
      }
    }' "$1"
}
