/*
 * Keeps the process-wide table of windows, which owns each Window while it is listed. addWindow
 * moves an object in and numbers it, findWindow lends a raw pointer, and removeWindow hands
 * ownership back to its caller. The mutex covers the table during a call, not the Window that a
 * returned pointer leads to.
 */
#include "win32/window_registry.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  uintptr_t next = 0x10010;  // handles are never reused, so a stale one stays invalid
};

Registry& registry() {
  // Never deleted, so code that runs during process exit still finds a working mutex and map.
  static Registry* instance = new Registry;  // lives until the process ends
  return *instance;
}

}  // namespace

HWND addWindow(std::unique_ptr<Window> window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  HWND handle = reinterpret_cast<HWND>(r.next);
  // Handles rise in steps of two, 0x10010 then 0x10012, which is why sorting them gives creation
  // order.
  r.next += 2;
  window->handle = handle;
  r.windows.emplace(handle, std::move(window));
  return handle;
}

Window* findWindow(HWND handle) {
  if (!handle) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second.get();
}

std::unique_ptr<Window> removeWindow(HWND handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(handle);
  if (it == r.windows.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the Window.
  std::unique_ptr<Window> window = std::move(it->second);
  r.windows.erase(it);
  return window;
}

std::vector<HWND> windowsOfThisThread() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<HWND> handles;
  for (const auto& [handle, window] : r.windows)
    if (window->thread == std::this_thread::get_id()) handles.push_back(handle);
  std::sort(handles.begin(), handles.end());  // creation order
  return handles;
}

bool classHasWindows(const std::u16string& className) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [handle, window] : r.windows)
    if (window->windowClass.name == className) return true;
  return false;
}

}  // namespace win32
