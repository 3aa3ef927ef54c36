// The program's subsystems, brought up and released in their fixed order: the
// window and device, the CUDA binding, the geometry batch, the effect library,
// the font, then keyboard and mouse.  The entry calls these around its scene
// and main loop; tests and benchmarks bring the program up the same way.
#pragma once

#include <cstdint>

// Runs the start-up stages in order, logging each stage's milliseconds since
// startTick.  False on an early exit (no window or device, no layout source, no
// effect), after releasing whatever had been created.  appWindow.instance must
// be set first.
bool startSubsystems(uint32_t startTick);

// Releases the subsystems in the shutdown order: mouse, keyboard, text overlay,
// effect library, geometry batch, window and device.  The scene is torn down
// before, while the device still exists.
void releaseSubsystems();
