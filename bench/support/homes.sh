# shellcheck shell=bash
# The homes of a call's participants, for the benchmarks with real windows (sourced): process groups
# stopped on exit, a private PulseAudio daemon, Xvfb (xvfb.sh) and session bus per participant, and the
# windows started in them. Expects `work` (a scratch folder), `build`, `rest_cpu` and, before a window
# starts, `port` (the test server's); WINDOW_ENV ("NAME=VALUE ...") is set for every window.
#
#   start_server                                                     # sets port (chrt -r 1 as a prefix)
#   make_home talker "module-null-sink sink_name=feed rate=48000"   # writes $work/talker/env
#   start_window talker 9 --motion reduced                           # sets window_talker; waits for the call
#   stop_window talker
#   moving_screen 1920x1080x24                                       # a sharer's home with a moving screen
# shellcheck source=bench/support/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
pgroups=()
stop_all() {
  for g in "${pgroups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
  sleep 1
  for g in "${pgroups[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT

# Runs a command in a process group of its own (so that it and all it starts can be stopped together);
# its group id is kept for the exit and left in `spawned`.
spawn() {
  setsid "$@" &
  spawned=$!
  pgroups+=("$spawned")
}

stop_group() {
  kill -TERM -- "-$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 -- "-$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
}

wait_for() {  # FILE PATTERN SECONDS
  for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}

# The test server on a free port of 127.0.0.1, on rest_cpu, started through PREFIX when given (such as
# `chrt -r 1`); sets `port`. Its commands come through the fifo $work/srv_in (a background command's
# own standard input would be /dev/null), its output goes to $work/srv.out.
start_server() {  # [PREFIX...]
  mkfifo "$work/srv_in"
  spawn bash -c "exec sleep infinity > $work/srv_in"
  spawn bash -c "exec $* taskset -c $rest_cpu $build/tools/testserver/dovrin-testserver --port 0 --token tok \
    < $work/srv_in > $work/srv.out 2> /dev/null"
  wait_for "$work/srv.out" listening 10
  port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/srv.out")
}

# A home for one participant: XDG folders, a PulseAudio daemon (extra modules as arguments), an Xvfb
# and a session bus (its screen HOME_SCREEN, default 1280x800x24); writes NAME/env for the programs
# started in it.
make_home() {
  local name=$1; shift
  local h=$work/$name
  mkdir -p "$h/run" "$h/cfg" && chmod 700 "$h/run"
  local modules=(-L "module-native-protocol-unix auth-anonymous=1" -L "module-null-sink sink_name=spk rate=48000")
  for m in "$@"; do modules+=(-L "$m"); done
  XDG_RUNTIME_DIR=$h/run taskset -c "$rest_cpu" setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --log-target=stderr "${modules[@]}" > "$h/pulse.log" 2>&1 &
  pgroups+=("$!")
  echo "$!" > "$h/pulse.pid"
  taskset -c "$rest_cpu" setsid dbus-daemon --session --nofork --address="unix:path=$h/bus" > /dev/null 2>&1 &
  pgroups+=("$!")
  start_xvfb "${HOME_SCREEN:-1280x800x24}" "$h/display" "$rest_cpu"
  pgroups+=("$xvfb_pid")
  for _ in $(seq 100); do [ -S "$h/run/pulse/native" ] && [ -S "$h/bus" ] && break; sleep 0.1; done
  cat > "$h/env" <<EOF
export HOME=$h XDG_CONFIG_HOME=$h/config XDG_CACHE_HOME=$h/cache XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/run
export DISPLAY=$xvfb_display DBUS_SESSION_BUS_ADDRESS=unix:path=$h/bus PULSE_SERVER=unix:$h/run/pulse/native
export GTK_THEME=Adwaita NO_AT_BRIDGE=1 GTK_A11Y=none
EOF
}

# Starts NAME's window on CORE with further dovrin arguments; sets the variable window_NAME to its pid
# and waits until it is in the voice channel with the page attached. The page's console goes to
# NAME/app.out (the video tiles log their counts there).
start_window() {
  local name=$1 core=$2; shift 2
  local h=$work/$name
  rm -f "$h/cfg/desktop.log"
  spawn bash -c "source $h/env; export DOVRIN_WEB_CONSOLE=1; ${WINDOW_ENV:+export $WINDOW_ENV;} exec taskset -c $core ${WINDOW_BIN:-$build/desktop/main/dovrin} --config-dir $h/cfg \
    --connect 127.0.0.1:$port $name tok --join 1 $* > $h/app.out 2>&1"
  printf -v "window_$name" '%s' "$spawned"
  wait_for "$h/cfg/desktop.log" "ui state screen=main conn=connected channel=1" 30
  wait_for "$h/cfg/desktop.log" "ui attached" 30
}

stop_window() {
  local var=window_$1
  stop_group "${!var}"
}

# The sharer's home for the benchmarks that watch a share: its Xvfb screen SCREEN (default
# 1280x800x24) filled with a picture that changes every frame (moving_screen.py at 30 fps); made once.
moving_screen() {
  [ -d "$work/sharer" ] && return 0
  HOME_SCREEN=${1:-1280x800x24} make_home sharer
  spawn bash -c "source $work/sharer/env; exec taskset -c $rest_cpu python3 $(dirname "${BASH_SOURCE[0]}")/moving_screen.py 30"
  sleep 1
}
