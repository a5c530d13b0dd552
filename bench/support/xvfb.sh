# shellcheck shell=bash
# The one way the benchmarks' scripts start an X server (sourced): Xvfb on a display it chooses itself
# (-displayfd, so that benchmarks started side by side never race for a number), one screen, no TCP
# listener, in a process group of its own so that it can be stopped with whatever it started.
#
#   start_xvfb 1280x800x24 "$work/display" 11   # sets xvfb_pid and xvfb_display (":N")
#   DISPLAY=$xvfb_display xdotool getmouselocation
#   kill -TERM -- "-$xvfb_pid"

# Starts Xvfb with the screen SCREEN (WxHxD), on CPUS (a taskset list) when given, and waits until it
# accepts connections; its display number is written to FILE. Sets `xvfb_pid` and `xvfb_display`. Fails
# with Xvfb's own words on standard error when it ends or gives no display within 30 s.
start_xvfb() {
  local screen=$1 file=$2 cpus=${3:-}
  local pin=()
  [ -z "$cpus" ] || pin=(taskset -c "$cpus")
  # An earlier server's number must not be read for this one's: the new redirection empties the file
  # only once the background job runs.
  rm -f "$file"
  "${pin[@]}" setsid Xvfb -displayfd 5 -screen 0 "$screen" -nolisten tcp 5> "$file" 2> "$file.log" &
  xvfb_pid=$!
  local tries=0
  until grep -qx '[0-9][0-9]*' "$file" 2> /dev/null; do
    if ! kill -0 "$xvfb_pid" 2> /dev/null || [ "$tries" -ge 600 ]; then
      echo "Xvfb gave no display:" >&2
      cat "$file.log" >&2
      kill -TERM -- "-$xvfb_pid" 2> /dev/null || true
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.05
  done
  xvfb_display=:$(head -n 1 "$file")
}
