# What a further window costs, for the call-cost benchmark (sourced after homes.sh): the listener's
# program in channel 1 with its main window alone (window-main), then started again with the compact
# window open beside the hidden main one (window-compact), each measured over SECONDS; their trees'
# memory with only this run sharing pages (OWN, from /proc/PID/pagemap) is what the goal compares.
#
#   window_states
window_states() {
  start_window listener "$listen_cpu"
  measure window-main listener
  stop_window listener
  start_window listener "$listen_cpu" --compact
  # The compact page says hello as the main one did: both are drawn and attached.
  for _ in $(seq 300); do [ "$(grep -c 'ui attached' "$work/listener/cfg/desktop.log")" -ge 2 ] && break; sleep 0.1; done
  measure window-compact listener
  stop_window listener
}

# The further window's cost from the figures measure_trees printed: the compact state's tree over the
# main window's alone, in distinct pages (OWN) and in processes.
summarize_window_goals() {
  awk '
    $3 == "(tree)" && ($1 == "window-main" || $1 == "window-compact") { own[$1] = $9; rss[$1] = $6 }
    $3 == "WebKitWebProces" && ($1 == "window-main" || $1 == "window-compact") { web[$1]++ }
    END {
      if (("window-main" in own) && ("window-compact" in own))
        printf "the compact window beside the main one: tree %.1f - %.1f = %+.1f MB of distinct pages (goal <= 5), RSS %+.1f MB, web processes %d and %d\n", own["window-compact"], own["window-main"], own["window-compact"] - own["window-main"], rss["window-compact"] - rss["window-main"], web["window-main"], web["window-compact"]
    }' "$1"
}
