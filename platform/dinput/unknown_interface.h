// The IUnknown identifier, compared by value so that the stand-in does not
// depend on which layer defines IID_IUnknown.  Internal to the DirectInput stand-in.
#pragma once

#include <guiddef.h>

namespace dinput {

inline constexpr GUID unknownInterfaceId = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace dinput
