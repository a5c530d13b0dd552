#!/usr/bin/env bash
# How a call window looks, before and after a change: pictures of a real window in channel 1 with
# one member speaking (a voiceprobe's 440 Hz tone) and two silent, in the light and the dark theme, at
# the Xvfb screen's 1280x800, for two programs in the same run, and the pixels that differ.
# Usage: call_look.sh BUILD_DIR [OUT_DIR]
# BEFORE_BIN names the other program's dovrin (default none: only this build's pictures); WINDOW_BIN
# replaces this build's. The windows run on LISTEN_CPU (default 10), the server and the members on
# REST_CPU (default 11). Each picture is taken SETTLE seconds (default 6) after the window joined; the
# speaking member's level bars follow its level, so a few pixels there differ between any two runs.
# WINDOW_SIZE (WxH) resizes the window to that size before the picture (with HOME_SCREEN=WxHxD for
# a screen of that size too).
# Prints a line per theme: the pixels that differ by more than 2 % and the boxes of the regions they
# form (ImageMagick's compare and connected components), with the pictures left in OUT_DIR.
set -euo pipefail
build=$(cd "${1:?usage: call_look.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$build/call_look}
mkdir -p "$out"
out=$(cd "$out" && pwd)
listen_cpu=${LISTEN_CPU:-10}
rest_cpu=${REST_CPU:-11}
settle=${SETTLE:-6}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/call_look.XXXXXX)
# shellcheck source=bench/support/homes.sh
source "$here/../../support/homes.sh"

# shellcheck disable=SC2119
start_server
member() {  # NAME INPUT
  make_home "$1"
  spawn bash -c "source $work/$1/env; exec taskset -c $rest_cpu $build/tools/voiceprobe/voiceprobe \
    --server 127.0.0.1:$port --name $1 --token tok --channel 1 --audio fake --fake-input $2 \
    < /dev/null > $work/$1/probe.out 2>&1"
  wait_for "$work/$1/probe.out" '"event":"started"' 20
}
member Alba tone:440
member Bruno silence
member Carla silence

# A picture of a window of PROGRAM in THEME's home: OUT_DIR/LABEL-THEME.png.
picture() {  # LABEL PROGRAM THEME
  local name="viewer$3"
  WINDOW_BIN=$2 start_window "$name" "$listen_cpu"
  if [ -n "${WINDOW_SIZE:-}" ]; then
    # shellcheck source=/dev/null
    (source "$work/$name/env"; xdotool search --onlyvisible --name '^Dovrin' windowsize --sync "${WINDOW_SIZE%x*}" "${WINDOW_SIZE#*x}")
  fi
  sleep "$settle"
  # shellcheck source=/dev/null
  (source "$work/$name/env"; import -display "$DISPLAY" -window root "$out/$1-$3.png")
  stop_window "$name"
}

after=${WINDOW_BIN:-$build/desktop/main/dovrin}
echo "== pictures (uptime: $(uptime | sed 's/.*load average/load average/'))"
for theme in light dark; do
  make_home "viewer$theme"
  [ "$theme" = light ] || sed -i 's/GTK_THEME=Adwaita /GTK_THEME=Adwaita:dark /' "$work/viewer$theme/env"
  [ -z "${BEFORE_BIN:-}" ] || picture before "$BEFORE_BIN" "$theme"
  picture after "$after" "$theme"
  if [ -n "${BEFORE_BIN:-}" ]; then
    differ=$(compare -metric AE -fuzz 2% "$out/before-$theme.png" "$out/after-$theme.png" null: 2>&1 || true)
    regions=$(convert "$out/before-$theme.png" "$out/after-$theme.png" -compose difference -composite \
      -threshold 2% -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
      awk 'NR > 2 { printf "%s ", $2 }')
    echo "$theme: $differ pixels differ; regions ${regions:-none}"
  fi
done
echo "pictures in $out"
