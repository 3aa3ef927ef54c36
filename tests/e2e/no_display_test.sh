#!/usr/bin/env bash
# Without any display the program cannot open its window and ends with exit code 0.
#
#   no_display_test.sh <program> <run dir>
set -uo pipefail
program=$1 run_dir=$2
cd "$run_dir" || { echo "FAIL: no run folder $run_dir"; exit 1; }
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 "$program" || code=$?
[ "$code" = 124 ] && { echo "FAIL: the program kept running without a display"; exit 1; }
[ "$code" = 0 ] || { echo "FAIL: exit code $code"; exit 1; }
echo "PASS: exit code 0 without a display"
