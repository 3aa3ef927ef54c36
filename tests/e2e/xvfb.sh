# Shell functions of the end-to-end tests: a private virtual display.
# Sourced; sets DISPLAY and stops the server on exit.

# Starts Xvfb on a free display number (Xvfb picks it and reports it through
# -displayfd, so tests running at the same time do not collide) with the given
# screen (e.g. 1920x1080x24) and a black root window.  Returns 77 (CTest's skip
# code) when Xvfb is not installed.
start_xvfb() {
  local screen=$1
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipping"; return 77; }
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -br -noreset 3>"$number_file" >"${XVFB_LOG:-/dev/null}" 2>&1 &
  XVFB_PID=$!
  trap stop_xvfb EXIT
  local tries
  for tries in $(seq 100); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(head -n 1 "$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  echo "Xvfb did not start" >&2
  return 1
}

stop_xvfb() {
  if [ -n "${PROGRAM_PID:-}" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then kill -KILL "$PROGRAM_PID" || true; fi
  if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}

# The id of the window named exactly $1, waiting up to $2 seconds.
wait_for_window() {
  local name=$1 seconds=$2 id=""
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --name "^${name}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Waits up to $2 seconds for process $1, a child of this shell, to end and sets
# EXIT_CODE to its exit code (not in a subshell: only the parent can wait).
wait_for_exit() {
  local pid=$1 seconds=$2
  local deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
  EXIT_CODE=0
  wait "$pid" || EXIT_CODE=$?
}

# Mean brightness (0 to 1) of a region WxH+X+Y of a PNG.
region_mean() {
  convert "$1" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:
}
