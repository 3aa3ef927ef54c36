#include "diagnostics.h"

#include <cstdarg>

#include "common/reporter.h"

namespace d3d11 {

namespace {
thread_local std::string lastMessage;
}  // namespace

// A program that repeats a refused call every frame (a flush of no vertices
// creates a buffer of 0 bytes) would fill stderr: each text is written once.
void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  lastMessage = platform::formatText(format, args);
  va_end(args);
  platform::reportOnce("d3d11", lastMessage);
}

const std::string& lastReport() { return lastMessage; }

}  // namespace d3d11
