# CPU and memory of process trees, for the call-cost benchmark (sourced).
#
#   measure_trees STATE SECONDS talker=PID listener=PID
# prints one line per process of each tree and one per tree:
#   STATE NAME PROCESS PID CPU% RSS_MB PSS_MB USS_MB OWN_MB
# with PROCESS "(tree)" for the whole tree. CPU is user + system time over SECONDS as % of one core.
# RSS, PSS and USS (private pages) are medians of readings every two seconds over SECONDS: a reading
# at one instant falls anywhere in the garbage collector's and the allocator's cycles. OWN is the PSS
# at the end as if only the processes of all the trees given were running (own_pss.py): the plain PSS
# also divides the libraries' pages with every other program on the machine that maps them, so it
# moves with what else runs. A process that ends within the window is left out.
# shellcheck source=bench/support/process_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/process_tree.sh"
# shellcheck source=bench/support/median.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/median.sh"

# "utime stime ppid comm" of a process, or nothing when it is gone.
proc_stat() {
  local line
  line=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  local comm=${line#*(}
  comm=${comm%)*}
  local -a f
  read -r -a f <<< "${line##*) }"
  echo "${f[11]} ${f[12]} ${f[1]} ${comm// /_}"
}

# The memory only this process holds (kB): private clean and dirty pages, as USS, and the anonymous.
proc_private() {
  awk '/^Private_(Clean|Dirty):/ {u += $2} /^Anonymous:/ {a += $2} END {printf "USS %d kB, anonymous %d kB\n", u, a}' \
    "/proc/$1/smaps_rollup" 2>/dev/null || true
}

# "RSS_kB PSS_kB USS_kB" of a process.
proc_memory() {
  awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} /^Private_(Clean|Dirty):/ {u+=$2} END {print r+0, p+0, u+0}' \
    "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"
}

# Reads every PID's memory every two seconds for SECONDS into FILE as "READING PID RSS PSS USS" (kB).
sample_memory() {
  local file=$1 seconds=$2; shift 2
  local n=$(((seconds + 1) / 2)) i pid
  for ((i = 1; i <= n; i++)); do
    sleep $((i == 1 ? seconds - 2 * (n - 1) : 2))
    for pid in "$@"; do echo "$i $pid $(proc_memory "$pid")"; done >> "$file"
  done
}

# The median memory of a process (PID) or of a tree's processes summed per reading (a list of PIDs)
# from sample_memory's FILE: "RSS_kB PSS_kB USS_kB" (0 0 0 without readings).
median_memory() {
  local file=$1; shift
  local sums column medians=()
  sums=$(awk -v pids="$*" '
    BEGIN { split(pids, p, " "); for (i in p) want[p[i]] = 1 }
    ($2 in want) && $3 > 0 { r[$1] += $3; q[$1] += $4; u[$1] += $5 }
    END { for (k in r) print r[k], q[k], u[k] }' "$file")
  for column in 1 2 3; do
    medians+=("$(cut -d' ' -f"$column" <<< "$sums" | median)")
  done
  echo "${medians[0]:-0} ${medians[1]:-0} ${medians[2]:-0}"
}

measure_trees() {
  local state=$1 seconds=$2; shift 2
  local -A first=() names=() members=()
  local entry name pid all=()
  for entry in "$@"; do
    name=${entry%%=*}
    members[$name]=$(descendants "${entry#*=}")
    for pid in ${members[$name]}; do
      read -r ut st _ comm <<< "$(proc_stat "$pid")"
      [ -n "${comm:-}" ] || continue
      first[$pid]=$((ut + st))
      names[$pid]=$comm
      all+=("$pid")
    done
  done
  local samples started=$EPOCHREALTIME
  samples=$(mktemp)
  sample_memory "$samples" "$seconds" "${all[@]}"
  local -A now=() own=()
  for pid in "${all[@]}"; do now[$pid]=$(proc_stat "$pid"); done
  # The readings take a little time of their own: CPU is over the time that passed.
  local elapsed
  elapsed=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  while read -r pid kb; do own[$pid]=$kb; done < <(python3 "$(dirname "${BASH_SOURCE[0]}")/own_pss.py" "${all[@]}")
  local hz
  hz=$(getconf CLK_TCK)
  for entry in "$@"; do
    name=${entry%%=*}
    local used_sum=0 own_sum=0 alive=()
    for pid in ${members[$name]}; do
      [ -n "${first[$pid]:-}" ] && [ -n "${now[$pid]}" ] || continue
      alive+=("$pid")
      read -r ut st _ _ <<< "${now[$pid]}"
      local used=$((ut + st - first[$pid]))
      read -r rss pss uss <<< "$(median_memory "$samples" "$pid")"
      used_sum=$((used_sum + used)); own_sum=$((own_sum + ${own[$pid]:-0}))
      awk -v s="$state" -v n="$name" -v c="${names[$pid]}" -v p="$pid" -v u="$used" -v hz="$hz" -v t="$elapsed" \
        -v r="$rss" -v q="$pss" -v x="$uss" -v o="${own[$pid]:-0}" \
        'BEGIN { printf "%-13s %-9s %-16s %7s %7.2f %8.1f %8.1f %8.1f %8.1f\n", s, n, c, p, 100*u/hz/t, r/1024, q/1024, x/1024, o/1024 }'
    done
    read -r rss pss uss <<< "$(median_memory "$samples" "${alive[@]}")"
    awk -v s="$state" -v n="$name" -v u="$used_sum" -v hz="$hz" -v t="$elapsed" -v r="$rss" -v q="$pss" -v x="$uss" \
      -v o="$own_sum" \
      'BEGIN { printf "%-13s %-9s %-16s %7s %7.2f %8.1f %8.1f %8.1f %8.1f\n", s, n, "(tree)", "-", 100*u/hz/t, r/1024, q/1024, x/1024, o/1024 }'
  done
  rm -f "$samples"
}

# The goals' ratios from the figures measure_trees printed.
summarize_goals() {
  awk '
    { cpu[$1 " " $2 " " $3] = $5; pss[$1 " " $2 " " $3] = $7; uss[$1 " " $2 " " $3] = $8; own[$1 " " $2 " " $3] = $9 }
    function web(s, n) { return cpu[s " " n " WebKitWebProces"] }
    function ratio(a, s1, s2, n) { k1 = s1 " " n " (tree)"; k2 = s2 " " n " (tree)"; return a[k2] > 0 ? a[k1] / a[k2] : 0 }
    END {
      printf "== goals\n"
      for (i = 0; i < 2; i++) {
        f = i == 0 ? "floor-empty" : "floor-connect"
        if ((f " floor (tree)") in pss)
          printf "%s: one window of the shell alone, tree PSS %.1f MB, with only this run sharing pages %.1f, private %.1f\n", f, pss[f " floor (tree)"], own[f " floor (tree)"], uss[f " floor (tree)"]
      }
      if (("talk-full talker (tree)") in pss) {
        for (i = 0; i < 2 && (("talk-reduced " (i == 0 ? "talker" : "listener") " (tree)") in pss); i++) {
          n = i == 0 ? "talker" : "listener"
          f = web("talk-full", n); r = web("talk-reduced", n)
          printf "web process of the %s, full over reduced motion: %.2f / %.2f = %.1fx (goal <= 2)\n", n, f, r, f / (r > 0.05 ? r : 0.05)
        }
        l = cpu["talk-full listener (tree)"]; b = cpu["talk-full probe (tree)"]
        printf "listening window tree over the headless listener: %.2f / %.2f = %.1fx (goal <= 1.5)\n", l, b, l / (b > 0 ? b : 1)
        printf "whole tree PSS in a call: talker %.1f MB, listener %.1f MB (goal <= 160)\n", pss["talk-full talker (tree)"], pss["talk-full listener (tree)"]
        printf "  the same with only this run sharing pages: talker %.1f MB, listener %.1f MB; private: %.1f and %.1f MB\n", own["talk-full talker (tree)"], own["talk-full listener (tree)"], uss["talk-full talker (tree)"], uss["talk-full listener (tree)"]
      }
      for (i = 0; i < 2; i++) {
        n = i == 0 ? "talker" : "listener"
        if (("soak-end " n " (tree)") in pss) {
          printf "%s tree PSS after the soak over its first minute: %.1f / %.1f MB = %.2fx (goal <= 1.2)\n", n, pss["soak-end " n " (tree)"], pss["soak-start " n " (tree)"], ratio(pss, "soak-end", "soak-start", n)
          printf "  the same with only this run sharing pages: %.1f / %.1f MB = %.2fx; private: %.1f / %.1f MB = %.2fx\n", own["soak-end " n " (tree)"], own["soak-start " n " (tree)"], ratio(own, "soak-end", "soak-start", n), uss["soak-end " n " (tree)"], uss["soak-start " n " (tree)"], ratio(uss, "soak-end", "soak-start", n)
        }
      }
      if (("after-share listener (tree)") in pss)
        printf "listener tree PSS after the share over connected and silent: %.1f / %.1f MB = %.2fx\n", pss["after-share listener (tree)"], pss["silent listener (tree)"], ratio(pss, "after-share", "silent", "listener")
    }' "$1"
}

# The PSS of a process by mapping, largest first (kB): each file by its name, anonymous memory as
# "[anon]" and the kernel's named regions ([heap], [stack], memfd:...) by theirs; the first COUNT rows.
#   smaps_by_mapping PID [COUNT]
smaps_by_mapping() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; for (i = 7; i <= NF; i++) name = name " " $i; next }
    /^Pss:/ { pss[name] += $2 }
    END { for (n in pss) printf "%8d %s\n", pss[n], n }' "/proc/$1/smaps" 2>/dev/null | sort -rn | head -n "${2:-15}" || true
}
