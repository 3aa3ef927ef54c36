#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace d3d11 {

namespace {
thread_local std::string lastMessage;
}

void report(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lastMessage = text;
  std::fprintf(stderr, "d3d11: %s\n", text);
}

const std::string& lastReport() { return lastMessage; }

}  // namespace d3d11
