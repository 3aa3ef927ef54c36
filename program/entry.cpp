// The program's entry: start-up in a fixed order with its timing log, the main
// loop, and shutdown in the reverse order of dependencies.  Every path returns 0.
#include <windows.h>

#include <cstdint>

#include "app/app_window.h"
#include "app/pump_messages.h"
#include "input/keyboard_device.h"
#include "input/mouse_device.h"
#include "program/subsystems.h"
#include "scene/scene.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand) {
  const uint32_t startTick = GetTickCount();
  appWindow.instance = instance;
  if (!startSubsystems(startTick)) return 0;

  Scene scene;
  scene.setUp();

  while (pumpMessages()) {
    keyboardDevice.poll();
    mouseDevice.poll();
    scene.frame();
  }

  scene.tearDown();
  releaseSubsystems();
  return 0;
}
