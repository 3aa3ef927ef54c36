#!/usr/bin/env bash
# The real program with a layout shader that does not compile shows the
# compiler's message box: a window captioned "Shader/Layout.fx" that shows the
# compiler's text (learnt first from a run on SDL's dummy driver, where the box
# falls back to standard error), drawn in the X core fonts (scripts/setup.sh
# installs them beside Xvfb). Then:
#   enter            Enter closes the box and the program ends by itself, exit code 0;
#   sigterm, sigint  the box ends, the shutdown goes on, exit code 0;
#   sigkill          the program dies at once, and the box with it.
# Nothing is left behind: the box's process ends with the program.
#
#   message_box_test.sh <program> <x11_tool> <run dir> <close: enter|sigterm|sigint|sigkill>
set -uo pipefail
program=$1 x11_tool=$2 run_dir=$3 close_by=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"

box=""
# Nothing of the test outlives it: the box's process is killed on failure too.
fail() {
  echo "FAIL: $*"
  [ -n "$box" ] && kill -KILL "$box" 2>/dev/null
  exit 1
}

start_xvfb 1280x1024x24 || exit $?
folder=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$folder"' EXIT
mkdir -p "$folder/Shader" "$folder/Media"
cp "$program" "$run_dir/hlsl_compiler" "$folder/"
cp "$run_dir"/Shader/Effect.fxo "$folder/Shader/"
cp "$run_dir"/Media/* "$folder/Media/"
printf 'float4 main( : SV_Position { return 0; }\n' > "$folder/Shader/Layout.fx"
cd "$folder" || fail "no folder $folder"
caption=Shader/Layout.fx

# The box's text, as the program writes it where no box can be shown: "<caption>: <text>".
SDL_VIDEODRIVER=dummy timeout 60 "./$(basename "$program")" 2> "$folder/fallback" ||
  fail "the program on the dummy driver did not end with exit code 0"
grep -q "^$caption: .*error" "$folder/fallback" || fail "no compiler text on the dummy driver: $(cat "$folder/fallback")"
mapfile -t lines < <(sed -e "1s|^$caption: ||" -e '/^$/d' "$folder/fallback")

"./$(basename "$program")" 2> "$folder/stderr" &
PROGRAM_PID=$!

# The box lives in a child process of the program's own executable.
for _ in $(seq 300); do
  box=$(ps -o pid=,comm= --ppid "$PROGRAM_PID" | awk -v name="$(basename "$program" | cut -c1-15)" '$2 == name { print $1 }')
  [ -n "$box" ] && break
  kill -0 "$PROGRAM_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box process appeared; standard error: $(cat "$folder/stderr")"
# Its window, by caption, and its text drawn there.
window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -children | grep -F "\"$caption\":" | awk '{ print $1 }')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window captioned $caption"
shown=1
for _ in $(seq 50); do
  "$x11_tool" text "$window" "${lines[@]}" > "$folder/text" && { shown=0; break; }
  sleep 0.1
done
[ $shown = 0 ] || fail "the box does not show the compiler's text: $(cat "$folder/text")"

case $close_by in
  enter) xdotool windowfocus --sync "$window" key Return ;;
  sigterm) kill -TERM "$PROGRAM_PID" ;;
  sigint) kill -INT "$PROGRAM_PID" ;;
  sigkill) kill -KILL "$PROGRAM_PID" ;;
  *) fail "unknown close method $close_by" ;;
esac
wait_for_exit "$PROGRAM_PID" 20 || fail "the program still runs 20 s after $close_by"
for _ in $(seq 50); do kill -0 "$box" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$box" 2>/dev/null; then
  fail "the message box's process $box outlived the program ($close_by)"
fi
case $close_by in
  sigkill) [ "$EXIT_CODE" = 137 ] || fail "exit code $EXIT_CODE after SIGKILL" ;;
  enter)
    [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after Enter, expected 0"
    # Shown in the box, so not written as where no box can be shown.
    ! grep -q "error" "$folder/stderr" || fail "the compiler's text went to standard error: $(cat "$folder/stderr")" ;;
  *)
    [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after $close_by, expected 0"
    grep -q "error" "$folder/stderr" || fail "the compiler's text is not on standard error" ;;
esac
echo "PASS: $close_by with the box up (caption and ${#lines[@]} lines of text shown): program and box gone, exit code $EXIT_CODE"
