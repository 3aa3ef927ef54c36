/*
 * Keeps the instance and window last handed over, for input devices to open with.
 */
#include "input_host.h"

namespace {

HINSTANCE hostInstance = nullptr;
HWND hostWindow = nullptr;

}  // namespace

void setInputHost(HINSTANCE instance, HWND window) {
  hostInstance = instance;
  hostWindow = window;
}

HINSTANCE inputInstance() { return hostInstance; }
HWND inputWindow() { return hostWindow; }
