# shellcheck shell=bash
# A process and every process below it, read from /proc (sourced).
#
#   for pid in $(descendants "$window"); do cat "/proc/$pid/comm"; done

# PID and every process below it, PID first, then by generation.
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
