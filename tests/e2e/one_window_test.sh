#!/usr/bin/env bash
# The program keeps one window from start to end, and frames do not bring in
# threads of their own: a log of the windows created on the screen (xev on the
# root window) holds exactly one, the window named Quendle, from start-up until
# frames are shown; a close request sent to the first window created ends the
# program with exit code 0; and while frames run, the program has no more threads
# than the worker pool (one per CPU it may use) and two more.
#
#   one_window_test.sh <program> <x11_tool> <run dir> <screenshot dir>
set -uo pipefail
program=$1 x11_tool=$2 run_dir=$3 shot_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"

fail() { echo "FAIL: $*"; exit 1; }

command -v xev >/dev/null || { echo "xev is not installed: skipping"; exit 77; }
start_xvfb 1920x1080x24 || exit $?
mkdir -p "$shot_dir"
log=$(mktemp)
xev -root -event substructure >"$log" 2>&1 &
XEV_PID=$!
trap 'kill $XEV_PID 2>/dev/null; rm -f "$log"; stop_xvfb' EXIT
sleep 0.5

cd "$run_dir" || fail "no run folder $run_dir"
"$program" &
PROGRAM_PID=$!

window=$(wait_for_window Quendle 30) || fail "no window named Quendle appeared"
shot="$shot_dir/one_window.png"
shown=0
for attempt in $(seq 120); do
  import -window root "$shot" 2>/dev/null
  mean=$(region_mean "$shot" 1280x720+320+180)
  if awk -v m="$mean" 'BEGIN { exit !(m > 0) }'; then shown=1; break; fi
  sleep 0.5
done
[ $shown = 1 ] || fail "no frames in the window (mean $mean), see $shot"

# Windows created on the screen so far: the second line of each CreateNotify
# reads "parent <root>, window <id>, (x,y), ...".
created=$(grep -A1 '^CreateNotify' "$log" | sed -n 's/^ *parent 0x[0-9a-f]*, window \(0x[0-9a-f]*\),.*/\1/p')
count=$(echo "$created" | grep -c . || true)
[ "$count" = 1 ] || fail "$count windows were created during start-up, expected one: $(echo $created)"
[ $((created)) = $((window)) ] || fail "the window created ($created) is not the window named Quendle ($window)"

# The CPUs the program was started with: this shell's own mask, which it
# inherited (its main thread's mask is narrowed for a moment while the worker
# pool moves it back to its first CPU).
cpus=$(taskset -p $$ | sed 's/.*: //' | python3 -c 'import sys; print(bin(int(sys.stdin.read(), 16)).count("1"))')
threads=$(ls "/proc/$PROGRAM_PID/task" | wc -l)
[ "$threads" -le $((cpus + 2)) ] || fail "$threads threads with $cpus CPUs: $(cat /proc/$PROGRAM_PID/task/*/comm | sort | uniq -c | tr '\n' ' ')"

"$x11_tool" close "$created" || fail "could not send the close request"
wait_for_exit "$PROGRAM_PID" 30 || fail "the program did not end within 30 s of a close request to its first window"
PROGRAM_PID=""
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "PASS: one window ($created) from start-up to close, $threads threads with $cpus CPUs, exit code 0"
