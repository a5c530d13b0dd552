# The call-cost states of camera video (sourced by call_cost.sh after homes.sh and tree.sh; they use its
# `work`, `build`, `here`, `port`, the cores and `measure_trees`):
#   video-paths   the listener's window watching one camera (a voiceprobe's synthetic camera, its owner
#                 quiet, then talking) with native video on (video-VOICE-native) and off
#                 (video-VOICE-page), in turns ABAB in the same minutes, each turn a fresh window over
#                 SECONDS; the ratios of the web process and of the whole tree, native over page
#   mini-soak     MINI_SECONDS (default 300) of the window that once crept back to a core: its own
#                 (synthetic) camera on, the mini window on, and in cycles another user with a camera
#                 joining and leaving while the window loses and regains the focus (each loss opens the
#                 compact window, each return closes it; some returns come as it opens). Measured alone
#                 with its camera before the
#                 first cycle (mini-start) and in the same state after the last (mini-end); the web
#                 process's CPU at the end over the start must stay <= 1.2 (else the run fails), and the
#                 page's tiles that waited out their native note are counted from its console

# The settings file of NAME's window before it starts: the JSON members given.
window_settings() {
  mkdir -p "$work/$1/cfg"
  printf '{%s}\n' "$2" > "$work/$1/cfg/settings.json"
}

# One measured turn of STATE over SECONDS for the windows named; the lines go to the figures.
video_turn() {
  local state=$1; shift
  sleep 5
  local trees=() name var
  for name in "$@"; do
    var=window_$name
    trees+=("$name=${!var}")
  done
  echo "== $state  (uptime: $(uptime | sed 's/.*load average/load average/'))"
  measure_trees "$state" "$seconds" "${trees[@]}" | tee -a "$work/figures"
  [ -z "${SHOTS_DIR:-}" ] || (mkdir -p "$SHOTS_DIR"; source "$work/$1/env"; import -display "$DISPLAY" -window root "$SHOTS_DIR/$state.$1.png")
}

# The CPU % of a figure line: STATE WINDOW PROCESS (the last such line).
video_cpu() {
  awk -v s="$1" -v n="$2" -v c="$3" '$1 == s && $2 == n && $3 == c { v = $5 } END { print v + 0 }' "$work/figures"
}

video_paths() {
  moving_screen
  local voice round mode web_n web_p tree_n tree_p
  for voice in quiet talking; do
    if [ $voice = quiet ]; then
      start_sharer camera_started --camera synthetic
    else
      start_sharer camera_started --camera synthetic --fake-input "$work/speech.wav" --vad -45
    fi
    for round in 1 2; do
      for mode in native page; do
        window_settings listener "\"native_video\": $([ $mode = native ] && echo true || echo false)"
        start_window listener "$listen_cpu"
        video_turn "video-$voice-$mode$round" listener
        stop_window listener
      done
    done
    stop_group "$sharer"
  done
  echo "== native against page video (the listener watching one camera, its owner quiet or talking)"
  for voice in quiet talking; do
    for round in 1 2; do
      web_n=$(video_cpu "video-$voice-native$round" listener WebKitWebProces); web_p=$(video_cpu "video-$voice-page$round" listener WebKitWebProces)
      tree_n=$(video_cpu "video-$voice-native$round" listener "(tree)"); tree_p=$(video_cpu "video-$voice-page$round" listener "(tree)")
      awk -v v="$voice" -v r="$round" -v a="$web_n" -v b="$web_p" -v c="$tree_n" -v d="$tree_p" 'BEGIN {
        printf "%s, turn %d: web process native %.2f, page %.2f (%.2fx); tree native %.2f, page %.2f (%.2fx)\n", v, r, a, b, a / (b > 0 ? b : 1), c, d, c / (d > 0 ? d : 1) }'
    done
  done
}

# Gives NAME's main window the focus, or gives it to another application's window (an xmessage, made
# on first use). The Xvfb has no window manager: the focus is set directly, and it must go to another
# window, since GDK counts a focus on the root window with the pointer inside its window as its own.
focus_main() {
  (source "$work/$1/env"; xdotool search --onlyvisible --name '^Dovrin — ' | head -1 | xargs -r xdotool windowfocus --sync)
}
focus_away() {
  if [ ! -f "$work/$1/elsewhere" ]; then
    spawn bash -c "source $work/$1/env; exec taskset -c $rest_cpu xmessage -geometry 160x40+1100+740 -name elsewhere elsewhere"
    touch "$work/$1/elsewhere"
    sleep 1
  fi
  (source "$work/$1/env"; xdotool search --onlyvisible --classname elsewhere | head -1 | xargs -r xdotool windowfocus --sync)
}

mini_soak() {
  local name=subject
  [ -d "$work/sharer" ] || make_home sharer
  [ -d "$work/$name" ] || make_home "$name" "module-null-source source_name=mic rate=48000 max_latency_msec=20"
  window_settings "$name" '"mini_window": true'
  WINDOW_ENV="${WINDOW_ENV:+$WINDOW_ENV }DOVRIN_CAMERA=synthetic" start_window "$name" "$listen_cpu"
  # The own camera through the call menu's key (its first camera, as the menu turns it on).
  focus_main "$name"
  (source "$work/$name/env"; xdotool key --clearmodifiers ctrl+shift+o)
  wait_for "$work/$name/cfg/desktop.log" "camera started\|camera: started\|StartCamera" 20 || true
  sleep 3
  video_turn mini-start "$name"
  local until=$((SECONDS + ${MINI_SECONDS:-300})) cycles=0 mini_seen=0
  while [ "$SECONDS" -lt "$until" ]; do
    start_sharer camera_started --camera synthetic
    focus_away "$name"; sleep 1.5
    (source "$work/$name/env"; xdotool search --onlyvisible --name '^Dovrin$') | grep -q . && mini_seen=$((mini_seen + 1))
    focus_main "$name"; sleep 1
    # Back as the compact window opens: its "compactMode" true and false may reach the main page
    # within one of its frames.
    for flick in 0.25 0.3 0.35 0.4; do focus_away "$name"; sleep "$flick"; focus_main "$name"; sleep 0.6; done
    stop_group "$sharer"
    sleep 1
    focus_away "$name"; sleep 1.5; focus_main "$name"; sleep 1
    for flick in 0.25 0.3 0.35 0.4; do focus_away "$name"; sleep "$flick"; focus_main "$name"; sleep 0.6; done
    cycles=$((cycles + 1))
  done
  sleep 5
  video_turn mini-end "$name"
  local start end waited
  start=$(video_cpu mini-start "$name" WebKitWebProces); end=$(video_cpu mini-end "$name" WebKitWebProces)
  waited=$(grep -c 'was not shown within' "$work/$name/app.out" || true)
  echo "== the mini soak: $cycles cycles of a join and leave with eleven focus changes; the compact window seen open in \
$mini_seen of them"
  echo "native tiles that waited out their note: $waited"
  awk -v a="$end" -v b="$start" 'BEGIN {
    r = a / (b > 0.5 ? b : 0.5)
    over = r > 1.2
    printf "web process CPU at the end over the start: %.2f / %.2f = %.2fx (goal <= 1.2)%s\n", a, b, r, over ? ": FAILED" : ""
    exit over }'
}
