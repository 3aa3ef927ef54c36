#!/usr/bin/env bash
# The real program in a real window on a virtual 1920 x 1080 screen: a borderless
# 1280 x 720 window centred on the screen with the program's icon and no cursor
# over it, showing frames (the picture with the white frame-rate digits in the
# top-right corner) once they run, closed from outside with exit code 0.
#
#   window_test.sh <program> <x11_tool> <run dir> <screenshot dir> <close: wm|altf4|sigint|sigterm>
set -uo pipefail
program=$1 x11_tool=$2 run_dir=$3 shot_dir=$4 close_by=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"

fail() { echo "FAIL: $*"; exit 1; }

start_xvfb 1920x1080x24 || exit $?
"$x11_tool" intern _MOTIF_WM_HINTS || fail "cannot intern _MOTIF_WM_HINTS"
mkdir -p "$shot_dir"

cd "$run_dir" || fail "no run folder $run_dir"
"$program" &
PROGRAM_PID=$!

window=$(wait_for_window Quendle 30) || fail "no window named Quendle appeared"
info=$(xwininfo -id "$window")
field() { echo "$info" | sed -n "s/^ *$1: *//p"; }
[ "$(field Width)" = 1280 ] || fail "width $(field Width), expected 1280"
[ "$(field Height)" = 720 ] || fail "height $(field Height), expected 720"
[ "$(field 'Absolute upper-left X')" = 320 ] || fail "x $(field 'Absolute upper-left X'), expected 320 (centred)"
[ "$(field 'Absolute upper-left Y')" = 180 ] || fail "y $(field 'Absolute upper-left Y'), expected 180 (centred)"
[ "$(field 'Border width')" = 0 ] || fail "border width $(field 'Border width')"
# Borderless: Motif hints with the decorations flag set and no decorations.
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
echo "$hints" | grep -Eq '= 0x2, 0x0, 0x0' || fail "window asks for decorations: $hints"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32 x 32 window icon"

# Frames replace the black class background: the picture fills the window and
# the frame-rate digits are drawn in white in its top-right corner.
shot="$shot_dir/window_${close_by}.png"
shown=0
for attempt in $(seq 60); do
  import -window root "$shot" 2>/dev/null
  mean=$(region_mean "$shot" 1280x720+320+180)
  digits=$(convert "$shot" -crop 40x20+1560+180 +repage -colorspace Gray -format "%[fx:maxima]" info:)
  if awk -v m="$mean" -v d="$digits" 'BEGIN { exit !(m > 0 && d > 0.9) }'; then shown=1; break; fi
  sleep 0.5
done
[ $shown = 1 ] || fail "no frames in the window (mean $mean, digits $digits), see $shot"
outside=$(region_mean "$shot" 320x1080+0+0)
[ "$outside" = 0 ] || fail "the screen left of the window is not black (mean $outside)"
# The cursor is hidden over the window and only there.
over=$("$x11_tool" cursor 960 540); cursor_status=$?
if [ $cursor_status = 0 ]; then
  [ "$over" = hidden ] || fail "the cursor is $over over the window"
  [ "$("$x11_tool" cursor 100 100)" = visible ] || fail "the cursor is hidden outside the window"
elif [ $cursor_status != 3 ]; then
  fail "cannot read the cursor"
fi
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended before it was closed"

case $close_by in
  wm) "$x11_tool" close "$window" || fail "could not send the close request" ;;
  altf4) xdotool key --clearmodifiers alt+F4 ;;
  sigint) kill -INT "$PROGRAM_PID" ;;
  sigterm) kill -TERM "$PROGRAM_PID" ;;
  *) fail "unknown close method $close_by" ;;
esac
wait_for_exit "$PROGRAM_PID" 30 || fail "the program did not end within 30 s of the close request"
PROGRAM_PID=""
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "PASS: window checked, closed by $close_by, exit code 0"
