// The message queue of each thread.  Posted messages are kept in order; a quit
// message from PostQuitMessage is held apart and retrieved only when no posted
// message matches, as on the platform.  A WM_QUIT posted with PostMessageW takes
// its place in the order like any other message.
#include "win32/message_queue.h"

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win32/last_error.h"
#include "win32/sdl_video.h"
#include "win32/window_registry.h"

namespace win32 {

namespace {

// One thread's messages and its pending quit. The mutex guards all three fields, because other
// threads append while the owner reads.
struct ThreadQueue {
  std::mutex mutex;
  std::deque<MSG> messages;
  bool quitPosted = false;
  int quitCode = 0;
};

// Guards the map only. It is released before a queue's own mutex is taken, so the two are never
// held together here.
std::mutex queuesMutex;
// Allocated once and never destroyed, so code that runs during static destruction can still post.
std::unordered_map<std::thread::id, std::shared_ptr<ThreadQueue>>& queues() {
  static auto* instance = new std::unordered_map<std::thread::id, std::shared_ptr<ThreadQueue>>;
  return *instance;
}

// Creates the queue on first use by either side, so a message posted to a thread that has not read
// yet is kept for it.
std::shared_ptr<ThreadQueue> queueOf(std::thread::id thread) {
  std::lock_guard lock(queuesMutex);
  auto& slot = queues()[thread];
  if (!slot) slot = std::make_shared<ThreadQueue>();
  return slot;
}

// The thread_local pointer means the map is searched and locked once per thread, not at every
// peek.
ThreadQueue& currentQueue() {
  thread_local std::shared_ptr<ThreadQueue> queue = queueOf(std::this_thread::get_id());
  return *queue;
}

// A null window accepts messages of every window and of none; the handle -1 accepts only those
// without a window. The range includes both ends, and 0 to 0 means no range: with 0x100 to 0x108,
// message 0x108 passes and 0x112 does not.
bool matchesFilter(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (message.hwnd) return false;  // thread messages only
  } else if (window && message.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

}  // namespace

void postMessageToThread(std::thread::id thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG entry = {};
  entry.hwnd = window;
  entry.message = message;
  entry.wParam = wParam;
  entry.lParam = lParam;
  entry.time = GetTickCount();
  std::shared_ptr<ThreadQueue> queue = queueOf(thread);
  std::lock_guard lock(queue->mutex);
  queue->messages.push_back(entry);
}

// Runs the procedure on the caller's stack with no queue lock held, so the procedure may itself
// post, peek or send.
LRESULT sendToWindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = findWindow(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The 0 returned here could also be a procedure's answer; only the last error tells them apart.
  if (window->thread != std::this_thread::get_id()) {
    reportUnsupported("SendMessageW", "argument", "window of another thread");
    return 0;
  }
  return window->windowClass.procedure(handle, message, wParam, lParam);
}

}  // namespace win32

extern "C" BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMessage) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (removeMessage & ~UINT(PM_REMOVE | PM_NOYIELD)) {
    win32::reportUnsupported("PeekMessageW", "option", removeMessage);
    return FALSE;
  }
  // Must come before the queue is locked: the pump posts into this same queue, and its mutex is
  // not recursive.
  if (win32::isVideoThread()) win32::pumpSdlEvents();

  win32::ThreadQueue& queue = win32::currentQueue();
  std::lock_guard lock(queue.mutex);
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (!win32::matchesFilter(*it, window, filterMin, filterMax)) continue;
    *message = *it;
    if (removeMessage & PM_REMOVE) queue.messages.erase(it);
    return TRUE;
  }
  if (queue.quitPosted) {
    MSG quit = {};
    quit.message = WM_QUIT;
    quit.wParam = static_cast<WPARAM>(queue.quitCode);
    quit.time = GetTickCount();
    // The quit message has no window, so a real window handle would reject it. Null is passed
    // instead, which lets it through for any window, but the range still applies: 0x100 to 0x108
    // holds back WM_QUIT (0x12).
    if (win32::matchesFilter(quit, window == reinterpret_cast<HWND>(-1) ? window : nullptr, filterMin, filterMax)) {
      *message = quit;
      // Without PM_REMOVE the flag stays set, and the next peek finds the quit again.
      if (removeMessage & PM_REMOVE) queue.quitPosted = false;
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With a null window the message goes to the caller's own queue, as a thread message.
  std::thread::id thread = std::this_thread::get_id();
  if (window) {
    win32::Window* target = win32::findWindow(window);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = target->thread;
  }
  win32::postMessageToThread(thread, window, message, wParam, lParam);
  return TRUE;
}

// Two calls before a retrieval yield one WM_QUIT, carrying the later exit code.
extern "C" void WINAPI PostQuitMessage(int exitCode) {
  win32::ThreadQueue& queue = win32::currentQueue();
  std::lock_guard lock(queue.mutex);
  queue.quitPosted = true;
  queue.quitCode = exitCode;
}

// No character messages are made: the program reads its keys through DirectInput.
extern "C" BOOL WINAPI TranslateMessage(const MSG* message) { return FALSE; }

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* message) {
  if (!message || !message->hwnd) return 0;  // thread messages have no procedure
  return win32::sendToWindowProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

extern "C" LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return win32::sendToWindowProcedure(window, message, wParam, lParam);
}
