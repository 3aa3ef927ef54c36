#!/usr/bin/env bash
# The X display goes away (Xvfb killed) under the running program: it says so on
# standard error, shuts down and ends with exit code 0, promptly.
#
#   display_loss_test.sh <program> <run dir>
set -uo pipefail
program=$1 run_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"

fail() { echo "FAIL: $*"; exit 1; }

start_xvfb 1280x1024x24 || exit $?
errors=$(mktemp)
trap 'stop_xvfb; rm -f "$errors"' EXIT
cd "$run_dir" || fail "no run folder $run_dir"
"$program" 2> "$errors" &
PROGRAM_PID=$!
wait_for_window Quendle 30 > /dev/null || fail "no window named Quendle appeared"
sleep 2  # frames are running

kill -KILL "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=""
wait_for_exit "$PROGRAM_PID" 30 || fail "the program still runs 30 s after the display went away"
[ "$EXIT_CODE" = 0 ] || { cat "$errors"; fail "exit code $EXIT_CODE, expected 0"; }
lines=$(grep -c "the X display went away" "$errors")
[ "$lines" = 1 ] || { cat "$errors"; fail "$lines lines about the display on standard error, expected 1"; }
echo "PASS: display gone: '$(grep "the X display went away" "$errors")', exit code 0"
