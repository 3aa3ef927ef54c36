// The identifier of IUnknown, {00000000-0000-0000-C000-000000000046}: defined
// here once for every part of the platform layer.
#include <unknwn.h>

extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
