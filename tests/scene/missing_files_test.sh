#!/usr/bin/env bash
# The real program in a copy of the run folder that lacks one of its files:
#   no Shader/Effect.fxo  the program ends by itself right after loading the effect, exit code 0;
#   no Media/font.dds     frames run (without text) until the program is closed, exit code 0;
#   no Media/Grid.png     frames run until the program is closed, exit code 0.
# The window lives on SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise.
#
#   missing_files_test.sh <program> <run dir>
set -uo pipefail
program=$1 run_dir=$2
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of the run folder without $1, in a fresh temporary folder.
folder_without() {
  local folder
  folder=$(mktemp -d)
  mkdir -p "$folder/Shader" "$folder/Media"
  cp "$program" "$run_dir/hlsl_compiler" "$folder/"
  cp "$run_dir"/Shader/* "$folder/Shader/"
  cp "$run_dir"/Media/* "$folder/Media/"
  rm -f "$folder/$1"
  echo "$folder"
}

# Without the compiled effect the program must end by itself, promptly.
folder=$(folder_without Shader/Effect.fxo)
start=$SECONDS
code=0
(cd "$folder" && timeout 20 "./$(basename "$program")") || code=$?
elapsed=$((SECONDS - start))
if [ "$code" = 124 ]; then
  fail "no Shader/Effect.fxo: the program was still running after 20 s"
elif [ "$code" != 0 ]; then
  fail "no Shader/Effect.fxo: exit code $code"
else
  echo "ok: no Shader/Effect.fxo: ended by itself after ${elapsed} s with exit code 0"
fi
rm -rf "$folder"

# Without the font or the start image frames run: the program is still running
# after two seconds, and ends with exit code 0 when closed (SIGTERM).
for missing in Media/font.dds Media/Grid.png; do
  folder=$(folder_without "$missing")
  (cd "$folder" && exec "./$(basename "$program")") &
  pid=$!
  sleep 2
  if ! kill -0 "$pid" 2>/dev/null; then
    code=0
    wait "$pid" || code=$?
    fail "no $missing: the program ended by itself (exit code $code)"
  else
    kill -TERM "$pid"
    code=0
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"
      wait "$pid" 2>/dev/null
      fail "no $missing: the program did not end within 30 s of SIGTERM"
    else
      wait "$pid" || code=$?
      [ "$code" = 0 ] && echo "ok: no $missing: frames ran, closed with exit code 0" ||
        fail "no $missing: exit code $code after SIGTERM"
    fi
  fi
  rm -rf "$folder"
done

[ $failures = 0 ] && echo "PASS: missing files" || exit 1
