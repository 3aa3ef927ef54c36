#!/usr/bin/env bash
# Runs the demo on a virtual display: starts Xvfb (1920 x 1080), runs the run
# folder's program (Quendle64, or Quendle in the 32-bit build's) for a few
# seconds, saves a screenshot of the screen, closes the window with the system's
# close shortcut (Alt+F4) and checks that the program ends with exit code 0.
#
#   scripts/run_headless.sh <run dir> <screenshot dir> [seconds, default 5]
set -uo pipefail
run_dir=$(cd "$1" && pwd) || { echo "run_headless: no run folder $1" >&2; exit 1; }
mkdir -p "$2" && shot_dir=$(cd "$2" && pwd)
seconds=${3:-5}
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

shot="$shot_dir/quendle_$(date +%Y%m%d_%H%M%S).png"
import -window root "$shot" && echo "run_headless: screenshot $shot"

xdotool key --clearmodifiers alt+F4
if ! wait_for_exit "$PROGRAM_PID" 30; then
  echo "run_headless: $program did not close within 30 s; stopping it" >&2
  exit 1
fi
PROGRAM_PID=""
echo "run_headless: $program exited with code $EXIT_CODE"
exit "$EXIT_CODE"
