#!/usr/bin/env bash
# Runs the demo on a virtual display: starts Xvfb (1920 x 1080), runs the run
# folder's program (Quendle64, or Quendle in the 32-bit build's) for a few
# seconds, saves a screenshot of the screen, then one of the window per compute
# path: the pixel-shader path with Enter held (each frame starts again from the
# grid, so the picture is the grid after 199 passes) and the CUDA path with Space
# held.  Then it closes the window with the system's close shortcut (Alt+F4) and
# checks that the program ends with exit code 0.
#
#   scripts/run_headless.sh <run dir> <screenshot dir> [seconds, default 5]
#
# Enter is held for HOLD_SECONDS (default 3) before its window screenshot: the
# program reads the keyboard once per frame.  Space is held for CUDA_HOLD_SECONDS
# (default 0.2): the CUDA picture darkens by 4 % a frame and is never reseeded,
# so at tens of frames a second a longer hold shows it black.
set -uo pipefail
run_dir=$(cd "$1" && pwd) || { echo "run_headless: no run folder $1" >&2; exit 1; }
mkdir -p "$2" && shot_dir=$(cd "$2" && pwd)
seconds=${3:-5}
hold=${HOLD_SECONDS:-3}
cuda_hold=${CUDA_HOLD_SECONDS:-0.2}
program=Quendle64
[ -x "$run_dir/$program" ] || program=Quendle
source "$(cd "$(dirname "$0")/.." && pwd)/tests/e2e/xvfb.sh"

start_xvfb 1920x1080x24
status=$?
[ $status = 77 ] && { echo "run_headless: install Xvfb (scripts/setup.sh) to run without a display" >&2; exit 1; }
[ $status = 0 ] || exit $status
echo "run_headless: virtual display $DISPLAY"

cd "$run_dir"
"./$program" &
PROGRAM_PID=$!

if ! window=$(wait_for_window Quendle 30); then
  wait_for_exit "$PROGRAM_PID" 1 && echo "run_headless: $program ended with exit code $EXIT_CODE before its window appeared" >&2
  exit 1
fi
sleep "$seconds"

stamp=$(date +%Y%m%d_%H%M%S)
shot="$shot_dir/quendle_$stamp.png"
import -window root "$shot" && echo "run_headless: screenshot $shot"

# The window's own pixels, cut from a screenshot of the screen.
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
  /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h "+" x "+" y }')
window_shot() {
  local file="$shot_dir/quendle_${stamp}_$1.png"
  import -window root "$file.screen.png" && convert "$file.screen.png" -crop "$geometry" +repage "$file" &&
    echo "run_headless: $2 $file"
  rm -f "$file.screen.png"
}
xdotool keydown Return
sleep "$hold"
window_shot pixel-shader-path "pixel-shader path (Enter held):"
xdotool keyup Return
xdotool keydown space
sleep "$cuda_hold"
window_shot cuda-path "CUDA path (Space held):"
xdotool keyup space

xdotool key --clearmodifiers alt+F4
if ! wait_for_exit "$PROGRAM_PID" 30; then
  echo "run_headless: $program did not close within 30 s; stopping it" >&2
  exit 1
fi
PROGRAM_PID=""
echo "run_headless: $program exited with code $EXIT_CODE"
exit "$EXIT_CODE"
