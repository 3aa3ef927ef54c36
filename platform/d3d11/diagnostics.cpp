#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace d3d11 {

namespace {
thread_local std::string lastMessage;

// A program that repeats a refused call every frame (a flush of no vertices
// creates a buffer of 0 bytes) would fill stderr: each text is written once.
constexpr size_t kRememberedTexts = 256;
std::mutex shownLock;
std::set<std::string> shownTexts;

bool firstTime(const std::string& text) {
  std::lock_guard<std::mutex> lock(shownLock);
  if (shownTexts.count(text)) return false;
  if (shownTexts.size() < kRememberedTexts) shownTexts.insert(text);
  return true;
}
}  // namespace

void report(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lastMessage = text;
  if (firstTime(lastMessage)) std::fprintf(stderr, "d3d11: %s (shown once)\n", text);
}

const std::string& lastReport() { return lastMessage; }

}  // namespace d3d11
