// Live object counts of the DirectInput stand-in, for tests that check that a
// caller releases what it creates exactly once.  Internal to the platform layer.
#pragma once

namespace dinput {

int liveDirectInputObjects();
int liveDevices();

}  // namespace dinput
