// The window-system table of a build without platform/win32: no window exists,
// so no device can get a cooperative level; tests install their own table.
#include "dinput/host.h"

namespace dinput {

Host win32Host() { return Host{}; }

}  // namespace dinput
