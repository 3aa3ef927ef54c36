#!/usr/bin/env bash
# The real program with a layout shader that does not compile shows the
# compiler's message box; closing the program from outside while the box is up
# ends the box and the program, leaving no process behind:
#   sigterm, sigint  the box ends, the shutdown goes on, exit code 0;
#   sigkill          the program dies at once, and the box with it.
# Skips (77) where the box cannot be drawn (no X core fonts): the program then
# writes the text to standard error and ends by itself.
#
#   message_box_test.sh <program> <run dir> <close: sigterm|sigint|sigkill>
set -uo pipefail
program=$1 run_dir=$2 close_by=$3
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
"./$(basename "$program")" 2> "$folder/stderr" &
PROGRAM_PID=$!

# The box lives in a child process of the program's own executable.
for _ in $(seq 300); do
  box=$(ps -o pid=,comm= --ppid "$PROGRAM_PID" | awk -v name="$(basename "$program" | cut -c1-15)" '$2 == name { print $1 }')
  [ -n "$box" ] && break
  kill -0 "$PROGRAM_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$box" ]; then
  if wait_for_exit "$PROGRAM_PID" 5 && grep -q "error" "$folder/stderr"; then
    echo "The message box could not be drawn (no X core fonts?): skipping"
    exit 77
  fi
  fail "no message box process appeared"
fi
sleep 1  # the box is on screen

case $close_by in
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
if [ "$close_by" = sigkill ]; then
  [ "$EXIT_CODE" = 137 ] || fail "exit code $EXIT_CODE after SIGKILL"
else
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after $close_by, expected 0"
  grep -q "error" "$folder/stderr" || fail "the compiler's text is not on standard error"
fi
echo "PASS: $close_by with the box up: program and box gone, exit code $EXIT_CODE"
