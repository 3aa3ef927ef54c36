/*
 * Empties the queue between frames; the quit posted by windowProcedure ends the caller's loop.
 */
#include "app/pump_messages.h"

#include <windows.h>

bool pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}
