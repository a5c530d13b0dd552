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

# A headless member of channel 1 (fake sound card, silent, on TALKERS_CPU) whose session events count
# the speaking set's changes as a window's session sees them; sets `counter`.
start_counter() {
  spawn bash -c "exec taskset -c ${TALKERS_CPU:-$rest_cpu} $build/tools/voiceprobe/voiceprobe --server 127.0.0.1:$port \
    --name counter --token tok --channel 1 --audio fake --muted < /dev/null > $work/talkers/counter.out 2>&1"
  counter=$spawned
  wait_for "$work/talkers/counter.out" '"event":"started"' 20
}

# The changes of the speaking set the counter saw a second since its output had LINES lines.
changes_since() {
  tail -n +"$(($1 + 1))" "$work/talkers/counter.out" | awk -v s="$2" '/"event":"Speaking"/ { n++ } END { printf "%.1f", n / s }'
}

# The group states: the listener's window alone in channel 1 with COUNT talkers, all talking at once
# (all-COUNT), then taking turns (turns-COUNT), over the same seconds each; ROUNDS (default 1) repeats
# the pair, so that the two alternate in the same minutes. GROUP_ARGS are further dovrin arguments for
# the window (--motion reduced, say).
group_states() {
  local count=$1 round
  # shellcheck disable=SC2086
  start_window listener "$listen_cpu" ${GROUP_ARGS:-}
  mkdir -p "$work/talkers"
  start_counter
  local lines
  for ((round = 1; round <= ${ROUNDS:-1}; round++)); do
    if wanted "all-$count"; then
      start_talkers "$count" all
      lines=$(wc -l < "$work/talkers/counter.out")
      measure "all-$count" listener
      echo "all-$count: the speaking set changed $(changes_since "$lines" $((seconds + 5))) times a second"
      stop_talkers
    fi
    start_talkers "$count" turns
    lines=$(wc -l < "$work/talkers/counter.out")
    measure "turns-$count" listener
    echo "turns-$count: the speaking set changed $(changes_since "$lines" $((seconds + 5))) times a second (the talkers' files: $(turn_changes "$count"))"
    stop_talkers
  done
  stop_group "$counter"
  stop_window listener
}

# The group goals from the figures measure_trees printed: each turn-taking state's tree over the same
# talkers all talking at once (the last round's of each).
summarize_group_goals() {
  awk '
    $3 == "(tree)" && $1 ~ /^(all|turns)-[0-9]+$/ { cpu[$1] = $5; web[$1] = web[$1] }
    $3 == "WebKitWebProces" && $1 ~ /^(all|turns)-[0-9]+$/ { web[$1] = $5 }
    END {
      for (s in cpu) {
        if (s !~ /^turns-/) continue
        n = substr(s, 7); a = "all-" n
        if (!(a in cpu)) continue
        printf "%s talkers taking turns over all talking at once, window tree: %.2f / %.2f = %.2fx (goal <= 1.5); web process %.2f / %.2f\n", n, cpu[s], cpu[a], cpu[s] / (cpu[a] > 0 ? cpu[a] : 1), web[s], web[a]
      }
    }' "$1"
}
