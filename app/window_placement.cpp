/*
 * Halves the leftover display space: 1280 x 720 on 1920 x 1080 goes to (320, 180); negatives
 * become 0.
 */
#include "app/window_placement.h"

WindowPosition placeWindow(int32_t displayWidth, int32_t displayHeight, int32_t width, int32_t height,
                           bool fullscreen) {
  if (fullscreen) return {0, 0};
  WindowPosition position = {(displayWidth - width) / 2, (displayHeight - height) / 2};
  if (position.x < 0) position.x = 0;
  if (position.y < 0) position.y = 0;
  return position;
}
