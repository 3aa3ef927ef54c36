// The cursor display counter.  Internal to platform/win32.
#pragma once

namespace win32 {

// Shows or hides SDL's cursor as the counter says (hidden while it is below 0);
// called whenever the counter changes and once SDL video is up.
void applyCursorVisibility();

}  // namespace win32
