# CPU and memory of process trees, for the call-cost benchmark (sourced).
#
#   measure_trees STATE SECONDS talker=PID listener=PID
# prints one line per process of each tree and one per tree:
#   STATE NAME PROCESS PID CPU% RSS_MB PSS_MB
# with PROCESS "(tree)" for the whole tree. CPU is user + system time over SECONDS as % of one core;
# memory is read at the end. A process that ends within the window is left out.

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

# PID and every process below it.
descendants() {
  local -A children=()
  local p line rest
  for p in /proc/[0-9]*; do
    line=$(cat "$p/stat" 2>/dev/null) || continue
    rest=${line##*) }
    read -r _ ppid _ <<< "$rest"
    children[$ppid]+="${p#/proc/} "
  done
  local queue=("$1") out=()
  while [ ${#queue[@]} -gt 0 ]; do
    local q=${queue[0]}
    queue=("${queue[@]:1}")
    out+=("$q")
    for c in ${children[$q]:-}; do queue+=("$c"); done
  done
  echo "${out[@]}"
}

# The memory only this process holds (kB): private clean and dirty pages, as USS, and the anonymous.
proc_private() {
  awk '/^Private_(Clean|Dirty):/ {u += $2} /^Anonymous:/ {a += $2} END {printf "USS %d kB, anonymous %d kB\n", u, a}' \
    "/proc/$1/smaps_rollup" 2>/dev/null || true
}

# "RSS_kB PSS_kB" of a process.
proc_memory() {
  awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} END {print r+0, p+0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0"
}

measure_trees() {
  local state=$1 seconds=$2; shift 2
  local -A first=() names=() members=()
  local entry name pid
  for entry in "$@"; do
    name=${entry%%=*}
    members[$name]=$(descendants "${entry#*=}")
    for pid in ${members[$name]}; do
      read -r ut st _ comm <<< "$(proc_stat "$pid")"
      [ -n "${comm:-}" ] || continue
      first[$pid]=$((ut + st))
      names[$pid]=$comm
    done
  done
  sleep "$seconds"
  local hz
  hz=$(getconf CLK_TCK)
  for entry in "$@"; do
    name=${entry%%=*}
    local used_sum=0 rss_sum=0 pss_sum=0
    for pid in ${members[$name]}; do
      [ -n "${first[$pid]:-}" ] || continue
      local now
      now=$(proc_stat "$pid")
      [ -n "$now" ] || continue
      read -r ut st _ _ <<< "$now"
      local used=$((ut + st - first[$pid]))
      read -r rss pss <<< "$(proc_memory "$pid")"
      used_sum=$((used_sum + used)); rss_sum=$((rss_sum + rss)); pss_sum=$((pss_sum + pss))
      awk -v s="$state" -v n="$name" -v c="${names[$pid]}" -v p="$pid" -v u="$used" -v hz="$hz" -v t="$seconds" \
        -v r="$rss" -v q="$pss" 'BEGIN { printf "%-13s %-9s %-16s %7s %7.2f %8.1f %8.1f\n", s, n, c, p, 100*u/hz/t, r/1024, q/1024 }'
    done
    awk -v s="$state" -v n="$name" -v u="$used_sum" -v hz="$hz" -v t="$seconds" -v r="$rss_sum" -v q="$pss_sum" \
      'BEGIN { printf "%-13s %-9s %-16s %7s %7.2f %8.1f %8.1f\n", s, n, "(tree)", "-", 100*u/hz/t, r/1024, q/1024 }'
  done
}

# The goals' ratios from the figures measure_trees printed.
summarize_goals() {
  awk '
    { cpu[$1 " " $2 " " $3] = $5; pss[$1 " " $2 " " $3] = $7 }
    function web(s, n) { return cpu[s " " n " WebKitWebProces"] }
    END {
      printf "== goals\n"
      if (("talk-full talker (tree)") in pss) {
        for (i = 0; i < 2 && (("talk-reduced " (i == 0 ? "talker" : "listener") " (tree)") in pss); i++) {
          n = i == 0 ? "talker" : "listener"
          f = web("talk-full", n); r = web("talk-reduced", n)
          printf "web process of the %s, full over reduced motion: %.2f / %.2f = %.1fx (goal <= 2)\n", n, f, r, f / (r > 0.05 ? r : 0.05)
        }
        l = cpu["talk-full listener (tree)"]; b = cpu["talk-full probe (tree)"]
        printf "listening window tree over the headless listener: %.2f / %.2f = %.1fx (goal <= 2.5)\n", l, b, l / (b > 0 ? b : 1)
        printf "whole tree PSS in a call: talker %.1f MB, listener %.1f MB (goal <= 160)\n", pss["talk-full talker (tree)"], pss["talk-full listener (tree)"]
      }
      for (i = 0; i < 2; i++) {
        n = i == 0 ? "talker" : "listener"
        if (("soak-end " n " (tree)") in pss)
          printf "%s tree PSS after the soak over its first minute: %.1f / %.1f MB = %.2fx (goal <= 1.2)\n", n, pss["soak-end " n " (tree)"], pss["soak-start " n " (tree)"], pss["soak-end " n " (tree)"] / pss["soak-start " n " (tree)"]
      }
      if (("after-share listener (tree)") in pss)
        printf "listener tree PSS after the share over connected and silent: %.1f / %.1f MB = %.2fx\n", pss["after-share listener (tree)"], pss["silent listener (tree)"], pss["after-share listener (tree)"] / pss["silent listener (tree)"]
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
