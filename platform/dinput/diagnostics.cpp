/*
 * Writes one printf-style message to stderr as a single line, prefixed with "DirectInput: ".
 */
#include "dinput/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace dinput {

void reportUnsupported(const char* format, ...) {
  std::fputs("DirectInput: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

}  // namespace dinput
