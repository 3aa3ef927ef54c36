#!/usr/bin/env bash
# The real program in a copy of the run folder that lacks one of its files:
#   Shader/Effect.fxo or Shader/Layout.fx missing, a directory, empty, or a link
#                         that never resolves: the program ends by itself at
#                         start, exit code 0, with one line on standard error
#                         naming the file and the reason;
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

# A broken shader file: the program ends by itself, promptly, and says why.
#   <file> <how it is broken> <the line on standard error>
broken_files=(
  "Shader/Effect.fxo|missing|CreateFileW: Shader/Effect.fxo: No such file or directory"
  "Shader/Effect.fxo|directory|CreateFileW: Shader/Effect.fxo: is a directory"
  "Shader/Effect.fxo|empty|GetFileSizeEx: Shader/Effect.fxo: the file is empty"
  "Shader/Effect.fxo|loop|CreateFileW: Shader/Effect.fxo: Too many levels of symbolic links"
  "Shader/Layout.fx|missing|CreateFileW: Shader/Layout.fx: No such file or directory"
  "Shader/Layout.fx|directory|CreateFileW: Shader/Layout.fx: is a directory"
  "Shader/Layout.fx|empty|GetFileSizeEx: Shader/Layout.fx: the file is empty"
  "Shader/Layout.fx|loop|CreateFileW: Shader/Layout.fx: Too many levels of symbolic links"
)
for entry in "${broken_files[@]}"; do
  IFS='|' read -r file how said <<<"$entry"
  folder=$(folder_without "$file")
  case $how in
    directory) mkdir "$folder/$file" ;;
    empty) : >"$folder/$file" ;;
    loop) ln -s "$(basename "$file")" "$folder/$file" ;;
  esac
  start=$SECONDS
  code=0
  (cd "$folder" && timeout 20 "./$(basename "$program")") 2>"$folder/stderr" || code=$?
  elapsed=$((SECONDS - start))
  if [ "$code" = 124 ]; then
    fail "$file $how: the program was still running after 20 s"
  elif [ "$code" != 0 ]; then
    fail "$file $how: exit code $code"
  elif ! grep -qxF "$said" "$folder/stderr"; then
    fail "$file $how: no line \"$said\" on standard error; it had:"
    cat "$folder/stderr"
  else
    echo "ok: $file $how: ended by itself after ${elapsed} s with exit code 0, saying \"$said\""
  fi
  rm -rf "$folder"
done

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
