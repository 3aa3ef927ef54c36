// The message-pump listeners of the DirectInput stand-in (Keyboard and Mouse
// slots of win32::setEventListener).  Tests call them with synthetic events.
// Internal to the platform layer.
#pragma once

union SDL_Event;

namespace dinput {

void keyboardListener(const SDL_Event& event, void* context);
void mouseListener(const SDL_Event& event, void* context);

}  // namespace dinput
