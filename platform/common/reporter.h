// Diagnostics of the platform layer: why a call failed or was refused, one
// line on standard error, "<source>: <text>", as a debug layer's messages
// would appear.  Each line is written whole, so lines from several threads
// never mix.  Internal to the platform layer.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// Writes "<source>: <text>"; printf-style.
void report(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "<source>: <text> (shown once)" the first time source reports text and
// nothing for its repeats: a program that repeats a refused call every frame
// would otherwise fill standard error.
void reportOnce(const char* source, const std::string& text);

// The printf-style text of format and arguments, whatever its length.
std::string formatText(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

}  // namespace platform
