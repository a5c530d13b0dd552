# What a further window costs, for the call-cost benchmark (sourced after homes.sh): the listener's
# program in channel 1 with its main window alone (window-main), then started again with the compact
# window open beside the hidden main one (window-compact), each measured over SECONDS; their trees'
# memory with only this run sharing pages (OWN, from /proc/PID/pagemap) is what the goal compares.
# With a voiceprobe sharing the moving screen, the listener watching it in the main window
# (window-watch), then with the share popped out into its own window beside it (window-popout: the
# pop-out button pressed with xdotool where the 1280x800 window shows it).
#
#   window_states
window_states() {
  start_window listener "$listen_cpu"
  measure window-main listener
  stop_window listener
  start_window listener "$listen_cpu" --compact
  # The compact page says hello as the main one did: both are drawn and attached.
  until_attached 2
  measure window-compact listener
  stop_window listener
  if wanted window-watch || wanted window-popout; then popout_states; fi
}

# Waits until N pages have said hello in the listener's log.
until_attached() {
  for _ in $(seq 300); do [ "$(grep -c 'ui attached' "$work/listener/cfg/desktop.log")" -ge "$1" ] && break; sleep 0.1; done
}

popout_states() {
  moving_screen
  start_sharer share_started --share main --fps 30
  start_window listener "$listen_cpu" --watch-sharer
  measure window-watch listener
  (source "$work/listener/env"; xdotool mousemove 864 101 click 1)
  until_attached 2
  if (source "$work/listener/env"; xdotool search --onlyvisible --name '^Shared screen$') | grep -q .; then
    measure window-popout listener
  else
    echo "the pop-out window did not open (its button is no longer where this harness presses)" >&2
  fi
  stop_window listener
  stop_group "$sharer"
}

# The further window's cost from the figures measure_trees printed: the compact state's tree over the
# main window's alone, in distinct pages (OWN) and in processes.
summarize_window_goals() {
  awk '
    $3 == "(tree)" && $1 ~ /^window-/ { own[$1] = $9; rss[$1] = $6 }
    $3 == "WebKitWebProces" && $1 ~ /^window-/ { web[$1]++ }
    function further(what, with, alone) {
      if ((alone in own) && (with in own))
        printf "%s: tree %.1f - %.1f = %+.1f MB of distinct pages (goal <= 5), RSS %+.1f MB, web processes %d and %d\n", what, own[with], own[alone], own[with] - own[alone], rss[with] - rss[alone], web[alone], web[with]
    }
    END {
      further("the compact window beside the main one", "window-compact", "window-main")
      further("the screen pop-out beside the main window watching the share", "window-popout", "window-watch")
    }' "$1"
}
