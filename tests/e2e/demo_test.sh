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
# Frames take a few hundred milliseconds on the software GPU and the keyboard is
# read once per frame, so every key is held until its effect shows.  The
# screenshots of each step stay in the screenshot folder (demo_*.png).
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

# 1. Frames replace the black class background; a few seconds later the picture
# is the grid, blurred but not uniform, with the marker and the digits over it.
for attempt in $(seq 60); do
  first=$(shot first)
  [ "$(digits "$first")" -gt 0 ] && break
  sleep 0.5
done
[ "$(digits "$first")" -gt 0 ] || fail "no frame-rate digits within 30 s, see $first"
sleep 2
grid=$(shot 1_pixel_shaders)
is_above "$(spread "$grid")" 0.005 || fail "the picture is uniform (spread $(spread "$grid")), see $grid"
[ "$(red_pixels "$grid")" -ge 80 ] || fail "no red marker at the centre ($(red_pixels "$grid") red pixels), see $grid"
[ "$(digits "$grid")" -ge 20 ] || fail "no frame-rate digits in the top-right corner, see $grid"
[ "$(log_rows "$grid")" = "0:" ] || fail "text in the log's column before F1: rows $(log_rows "$grid"), see $grid"

# 2. Enter held: every frame starts again from the grid, the sharp state after
# 199 passes (a spread near 0.1 for the generated grid image), and the picture
# stands still.  First wait until the picture has moved on from that state.
sharp=0.07
for attempt in $(seq 60); do
  is_above "$sharp" "$(spread "$grid")" && break
  sleep 0.5
  grid=$(shot 1_pixel_shaders)
done
is_above "$sharp" "$(spread "$grid")" || fail "the picture did not blur beyond the first frame's, see $grid"
xdotool keydown Return
restarted=""
for attempt in $(seq 60); do
  sleep 0.5
  restarted=$(shot 2_enter_held)
  is_above "$(spread "$restarted")" "$sharp" && break
  restarted=""
done
[ -n "$restarted" ] || { xdotool keyup Return; fail "Enter did not restart from the grid, see $shot_dir/demo_2_enter_held.png"; }
# Several frames later (they take a few hundred milliseconds each) it is the same.
sleep 3
again=$(shot 2_enter_held_later)
xdotool keyup Return
is_above 0.002 "$(difference "$restarted" "$again")" ||
  fail "the picture moved while Enter was held (difference $(difference "$restarted" "$again")), see $again"

# 3. Space held: the CUDA path's picture, the blurred pseudo-random arrays, an
# almost uniform grey unlike the grid; released: the pixel-shader picture again.
sleep 1
xdotool keydown space
cuda=""
for attempt in $(seq 40); do
  sleep 0.5
  cuda=$(shot 3_cuda)
  is_above 0.003 "$(spread "$cuda")" && is_above "$(difference "$cuda" "$restarted")" 0.03 && break
  cuda=""
done
xdotool keyup space
[ -n "$cuda" ] || fail "holding Space did not show the CUDA picture, see $shot_dir/demo_3_cuda.png"
[ "$(red_pixels "$cuda")" -ge 80 ] || fail "no marker on the CUDA path, see $cuda"
[ "$(digits "$cuda")" -ge 20 ] || fail "no frame-rate digits on the CUDA path, see $cuda"
back=""
for attempt in $(seq 40); do
  sleep 0.5
  back=$(shot 4_pixel_shaders_again)
  is_above "$(spread "$back")" 0.005 && break
  back=""
done
[ -n "$back" ] || fail "releasing Space did not bring back the pixel-shader picture, see $shot_dir/demo_4_pixel_shaders_again.png"

# 4. F1 (held until it shows): the log of the start-up, 17 messages on rows 1 to 17.
sleep 1
xdotool keydown F1
log=""
for attempt in $(seq 40); do
  sleep 0.5
  log=$(shot 5_log)
  [ "$(log_rows "$log")" != "0:" ] && break
done
xdotool keyup F1
sleep 1
log=$(shot 5_log)
expected_rows="17:$(seq -s ' ' 1 17) "
[ "$(log_rows "$log")" = "$expected_rows" ] || fail "log rows $(log_rows "$log"), expected $expected_rows, see $log"
[ "$(digits "$log")" -ge 20 ] || fail "the digits went with the log shown, see $log"
# A second F1, once the release has been read: no text at all.
sleep 1.5
xdotool keydown F1
quiet=""
for attempt in $(seq 40); do
  sleep 0.5
  quiet=$(shot 6_no_text)
  [ "$(digits "$quiet")" = 0 ] && [ "$(log_rows "$quiet")" = "0:" ] && break
  quiet=""
done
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
