// Message boxes: an SDL message box over the owner window; where none can be
// shown (no display), the caption and text go to standard error and the box
// answers with its default button, as if the user had confirmed it.  A close
// signal ends a box that is up (message_box_process.h).
#include "win32/message_box_hook.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "win32/last_error.h"
#include "win32/message_box_process.h"
#include "win32/sdl_bridge.h"
#include "win32/sdl_video.h"
#include "win32/utf16.h"

namespace {

std::mutex hookMutex;
win32::MessageBoxHook installedHook = nullptr;
void* hookContext = nullptr;

struct ButtonSet {
  UINT type;
  int count;
  SDL_MessageBoxButtonData buttons[3];
};

// Buttons from left to right; the first is the default, the last answers Escape
// where a cancelling button exists.
const ButtonSet buttonSets[] = {
    {MB_OK, 1, {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"}}},
    {MB_OKCANCEL,
     2,
     {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"}}},
    {MB_ABORTRETRYIGNORE,
     3,
     {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDABORT, "Abort"}, {0, IDRETRY, "Retry"}, {0, IDIGNORE, "Ignore"}}},
    {MB_YESNOCANCEL,
     3,
     {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
      {0, IDNO, "No"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"}}},
    {MB_YESNO, 2, {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"}, {0, IDNO, "No"}}},
    {MB_RETRYCANCEL,
     2,
     {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDRETRY, "Retry"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"}}},
};

Uint32 iconFlags(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
  }
}

}  // namespace

namespace win32 {

void setMessageBoxHook(MessageBoxHook hook, void* context) {
  std::lock_guard lock(hookMutex);
  installedHook = hook;
  hookContext = context;
}

}  // namespace win32

extern "C" int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const ButtonSet* buttons = nullptr;
  for (const ButtonSet& set : buttonSets)
    if (set.type == (type & MB_TYPEMASK)) buttons = &set;
  if (!buttons || (type & ~(MB_TYPEMASK | MB_ICONMASK))) {
    win32::reportUnsupported("MessageBoxW", "type", type);
    return 0;
  }
  const std::string textUtf8 = win32::utf8FromWide(text);
  const std::string captionUtf8 = caption ? win32::utf8FromWide(caption) : std::string("Error");

  win32::MessageBoxHook hook;
  void* context;
  {
    std::lock_guard lock(hookMutex);
    hook = installedHook;
    context = hookContext;
  }
  if (hook) return hook(owner, textUtf8, captionUtf8, type, context);

  SDL_MessageBoxData box = {};
  box.flags = iconFlags(type);
  box.window = win32::sdlWindowFromHwnd(owner);
  box.title = captionUtf8.c_str();
  box.message = textUtf8.c_str();
  box.numbuttons = buttons->count;
  box.buttons = buttons->buttons;
  // A box closed by a close signal (or not shown, one being pending) answers as
  // if closed by the user: its cancelling button where it has one.
  int closedAnswer = buttons->buttons[0].buttonid;
  for (int i = 0; i < buttons->count; ++i)
    if (buttons->buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) closedAnswer = buttons->buttons[i].buttonid;
  int pressed = 0;
  bool shown = false;
  bool closed = win32::closeRequestPending();
  if (!closed) {
    win32::BoxProcessWatch watch;
    shown = SDL_ShowMessageBox(&box, &pressed) == 0 && pressed > 0;
    closed = watch.endedByCloseSignal();
  }
  if (shown && !closed) return pressed;
  std::fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
  return closed ? closedAnswer : buttons->buttons[0].buttonid;
}
