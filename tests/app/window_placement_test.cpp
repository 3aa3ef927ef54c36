/*
 * Checks where placeWindow puts a 1280 x 720 window on various displays. Each axis is centred
 * separately and held at 0 when the display is too small; fullscreen gives 0, 0. For 1281 x 723
 * the halves 0.5 and 1.5 are cut to 0 and 1.
 */
#include <gtest/gtest.h>

#include "app/window_placement.h"

namespace {

struct PlacementCase {
  const char* name;
  int32_t displayWidth, displayHeight;
  bool fullscreen;
  int32_t x, y;
};

TEST(WindowPlacement, CentresAndClampsToTheDisplay) {
  const PlacementCase cases[] = {
      {"full HD", 1920, 1080, false, 320, 180},
      {"exact fit", 1280, 720, false, 0, 0},
      {"odd remainder", 1281, 723, false, 0, 1},
      {"narrower display", 1024, 1080, false, 0, 180},
      {"lower display", 1920, 600, false, 320, 0},
      {"smaller display", 800, 600, false, 0, 0},
      {"no display mode", 0, 0, false, 0, 0},
      {"fullscreen", 1920, 1080, true, 0, 0},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPosition position = placeWindow(c.displayWidth, c.displayHeight, 1280, 720, c.fullscreen);
    EXPECT_EQ(position.x, c.x);
    EXPECT_EQ(position.y, c.y);
  }
}

}  // namespace
