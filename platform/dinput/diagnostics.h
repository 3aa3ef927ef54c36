// Error reports of the DirectInput stand-in: a call it refuses because the
// layer does not support an argument writes one line naming it to stderr, next
// to the error code it returns.  Internal to the DirectInput stand-in.
#pragma once

namespace dinput {

void reportUnsupported(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dinput
