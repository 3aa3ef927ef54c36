#!/usr/bin/env bash
# The demo as a user sees it, in a real window on a virtual display, driven by
# real key events:
#   1. frames show the blurred grid, the red marker at the window's centre and the
#      frame-rate digits in the top-right corner;
#   2. Enter held restarts the pixel-shader path from the grid in every frame, so
#      the picture stands still;
#   3. Space held shows the CUDA path's picture, releasing it the pixel-shader one;
#   4. F1 shows the start-up log (17 messages on 17 rows), a second F1 hides all text;
#   5. the window's close request ends the program with exit code 0.
# The keyboard is read once per frame, so every key is held until its effect
# shows, and the test waits for what it checks by polling screenshots, each
# wait bounded by a time that follows the frame period measured at the start:
# the same test holds at one frame a second and at many.  The screenshots of
# each step stay in the screenshot folder (demo_*.png).
#
#   demo_test.sh <program> <x11_tool> <run dir> <screenshot dir>
set -uo pipefail
program=$1 x11_tool=$2 run_dir=$3 shot_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"

fail() { echo "FAIL: $*"; exit 1; }
# Keys still held when the test stops would stay down on the display; the
# server goes with the test anyway, but release them for a clean log.
release_keys() { xdotool keyup space Return F1 2>/dev/null || true; }

start_xvfb 1920x1080x24 || exit $?
"$x11_tool" intern _MOTIF_WM_HINTS || fail "cannot intern _MOTIF_WM_HINTS"
mkdir -p "$shot_dir"
shot_dir=$(cd "$shot_dir" && pwd)

cd "$run_dir" || fail "no run folder $run_dir"
"$program" &
PROGRAM_PID=$!
window=$(wait_for_window Quendle 30) || fail "no window named Quendle appeared"
info=$(xwininfo -id "$window")
left=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
top=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')

# shot <name>: the window's 1280 x 720 pixels as demo_<name>.png; prints the path.
shot() {
  local file="$shot_dir/demo_$1.png" whole
  whole=$(mktemp --suffix=.png)
  import -window root "$whole" 2>/dev/null && convert "$whole" -crop "1280x720+$left+$top" +repage "$file"
  rm -f "$whole"
  echo "$file"
}
# region_stat <file> <WxH+X+Y> <fx expression>: an ImageMagick figure of a region of the window.
region_stat() { convert "$1" -crop "$2" +repage -colorspace Gray -format "%[fx:$3]" info:; }
# The picture below the marker and the text: how uniform it is, and the mean
# difference between two screenshots there.
picture=1280x300+0+420
spread() { region_stat "$1" $picture standard_deviation; }
difference() {
  convert "$1" "$2" -crop $picture +repage -compose difference -composite -colorspace Gray -format "%[fx:mean]" info:
}
# Red pixels of the marker's 60 x 60 neighbourhood, and bright (text) pixels of a region.
red_pixels() {
  convert "$1" -crop 60x60+635+305 +repage -fx "r > 0.9 && g < 0.1 && b < 0.1" -format "%[fx:round(mean * w * h)]" info:
}
bright_pixels() {
  convert "$1" -crop "$2" +repage -colorspace Gray -threshold 80% -format "%[fx:round(mean * w * h)]" info:
}
digits() { bright_pixels "$1" 40x20+1240+0; }
# Text rows of the log's column (left of the marker): the number of 20-pixel rows
# from the top with bright pixels, and whether they are rows 1 to n (row 0 stays
# empty while the log starts with the end-of-line of its first message).
log_rows() {
  local file=$1 row rows="" count=0
  for row in $(seq 0 35); do
    if [ "$(bright_pixels "$file" "400x20+0+$((row * 20))")" -gt 0 ]; then rows+="$row "; count=$((count + 1)); fi
  done
  echo "$count:$rows"
}
is_above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
now() { date +%s.%N; }
# Seconds since $1 (a time from now).
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }
# Seconds as the larger of $1 and $2 times the frame period.
frames_or() { awk -v s="$1" -v n="$2" -v p="${frame_period:-1}" 'BEGIN { t = n * p; print (t > s ? t : s) }'; }

# poll <seconds> <command...>: runs the command until it succeeds, at most for
# the given time; its status is the last run's.
poll() {
  local bound=$1 start
  shift
  start=$(now)
  until "$@"; do
    is_above "$bound" "$(since "$start")" || return 1
    sleep 0.2
  done
}

# wait_frames <n>: until the picture has changed n times (each change is a new
# frame; a key's change of state is read by the frame after the one that shows
# it), or, where the picture no longer moves, for 2 (n + 1) frame periods and a second.
wait_frames() {
  local n=$1 changes=0 start previous current
  start=$(now)
  previous=$(shot wait_previous)
  while [ $changes -lt "$n" ]; do
    current=$(shot wait_current)
    if is_above "$(difference "$previous" "$current")" 0; then
      changes=$((changes + 1))
      mv "$current" "$previous"
    fi
    is_above "$(awk -v n="$n" -v p="$frame_period" 'BEGIN { print 2 * (n + 1) * p + 1 }')" "$(since "$start")" || break
  done
  rm -f "$shot_dir/demo_wait_previous.png" "$shot_dir/demo_wait_current.png"
}

# 1. Frames replace the black class background; the picture is the grid,
# blurred but not uniform, with the marker and the digits over it.
first_frame() { first=$(shot first); [ "$(digits "$first")" -gt 0 ]; }
poll 60 first_frame || fail "no frame-rate digits within 60 s, see $first"
# The frame period: the time between two changes of the picture, which still
# blurs visibly from one frame to the next (one second where it does not move).
frame_period=1
period_start=""
measure_start=$(now)
previous=$(shot period_previous)
while is_above 60 "$(since "$measure_start")"; do
  current=$(shot period_current)
  if is_above "$(difference "$previous" "$current")" 0; then
    [ -n "$period_start" ] && { frame_period=$(since "$period_start"); break; }
    period_start=$(now)
    mv "$current" "$previous"
  fi
done
rm -f "$shot_dir"/demo_period_*.png
echo "frame period about $frame_period s"
grid_shown() {
  grid=$(shot 1_pixel_shaders)
  is_above "$(spread "$grid")" 0.005 && [ "$(red_pixels "$grid")" -ge 80 ] && [ "$(digits "$grid")" -ge 20 ]
}
# Enter is held meanwhile: at a few frames a second the decaying picture is
# nearly black within seconds, and Enter shows the grid (blurred by 199 passes)
# in every frame however fast they come.
xdotool keydown Return
poll "$(frames_or 20 10)" grid_shown
xdotool keyup Return
is_above "$(spread "$grid")" 0.005 || fail "the picture is uniform (spread $(spread "$grid")), see $grid"
[ "$(red_pixels "$grid")" -ge 80 ] || fail "no red marker at the centre ($(red_pixels "$grid") red pixels), see $grid"
[ "$(digits "$grid")" -ge 20 ] || fail "no frame-rate digits in the top-right corner, see $grid"

# 2. Enter held: every frame starts again from the grid, the sharp state after
# 199 passes (a spread near 0.1 for the generated grid image), and the picture
# stands still.  First wait until the picture has moved on from that state.
sharp=0.07
blurred() { grid=$(shot 1_pixel_shaders); is_above "$sharp" "$(spread "$grid")"; }
poll "$(frames_or 30 30)" blurred || fail "the picture did not blur beyond the first frame's, see $grid"
# No log before F1 (checked on the blurred picture: the sharp grid's bright
# lines would read as text rows).
[ "$(log_rows "$grid")" = "0:" ] || fail "text in the log's column before F1: rows $(log_rows "$grid"), see $grid"
xdotool keydown Return
sharp_again() { restarted=$(shot 2_enter_held); is_above "$(spread "$restarted")" "$sharp"; }
poll "$(frames_or 30 10)" sharp_again ||
  { xdotool keyup Return; fail "Enter did not restart from the grid, see $shot_dir/demo_2_enter_held.png"; }
# Several frames later it is the same.
sleep "$(frames_or 1 4)"
again=$(shot 2_enter_held_later)
xdotool keyup Return
is_above 0.002 "$(difference "$restarted" "$again")" ||
  fail "the picture moved while Enter was held (difference $(difference "$restarted" "$again")), see $again"

# 3. Space held: the CUDA path's picture, the blurred pseudo-random arrays, an
# almost uniform grey unlike the grid; released: the pixel-shader picture again.
# Enter is held throughout, so the pixel-shader picture that comes back is the
# grid rather than a state that fast frames have already decayed to black (on
# the CUDA path Enter's seeding changes nothing visible).
wait_frames 2  # Enter's release read
xdotool keydown Return
xdotool keydown space
cuda_shown() {
  cuda=$(shot 3_cuda)
  is_above 0.003 "$(spread "$cuda")" && is_above "$(difference "$cuda" "$restarted")" 0.03
}
poll "$(frames_or 20 10)" cuda_shown || cuda=""
xdotool keyup space
[ -n "$cuda" ] || fail "holding Space did not show the CUDA picture, see $shot_dir/demo_3_cuda.png"
[ "$(red_pixels "$cuda")" -ge 80 ] || fail "no marker on the CUDA path, see $cuda"
[ "$(digits "$cuda")" -ge 20 ] || fail "no frame-rate digits on the CUDA path, see $cuda"
back_shown() { back=$(shot 4_pixel_shaders_again); is_above "$(spread "$back")" 0.005; }
poll "$(frames_or 20 10)" back_shown || back=""
xdotool keyup Return
[ -n "$back" ] || fail "releasing Space did not bring back the pixel-shader picture, see $shot_dir/demo_4_pixel_shaders_again.png"

# 4. F1 (held until it shows): the log of the start-up, 17 messages on rows 1 to 17.
wait_frames 2  # Space's release read
xdotool keydown F1
log_shown() { log=$(shot 5_log); [ "$(log_rows "$log")" != "0:" ]; }
poll "$(frames_or 20 10)" log_shown
xdotool keyup F1
expected_rows="17:$(seq -s ' ' 1 17) "
log_complete() { log=$(shot 5_log); [ "$(log_rows "$log")" = "$expected_rows" ]; }
poll "$(frames_or 10 5)" log_complete || fail "log rows $(log_rows "$log"), expected $expected_rows, see $log"
[ "$(digits "$log")" -ge 20 ] || fail "the digits went with the log shown, see $log"
# A second F1, once the release has been read: no text at all.
wait_frames 2
xdotool keydown F1
quiet_shown() { quiet=$(shot 6_no_text); [ "$(digits "$quiet")" = 0 ] && [ "$(log_rows "$quiet")" = "0:" ]; }
poll "$(frames_or 20 10)" quiet_shown || quiet=""
xdotool keyup F1
[ -n "$quiet" ] || fail "a second F1 did not hide the text, see $shot_dir/demo_6_no_text.png"
[ "$(red_pixels "$quiet")" -ge 80 ] || fail "the marker went with the text, see $quiet"
release_keys
rm -f "$first"

# 5. The close request ends the program with exit code 0.
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended before it was closed"
"$x11_tool" close "$window" || fail "could not send the close request"
wait_for_exit "$PROGRAM_PID" 30 || fail "the program did not end within 30 s of the close request"
PROGRAM_PID=""
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "PASS: grid, marker and digits; Enter, Space and F1; closed with exit code 0; screenshots in $shot_dir"
