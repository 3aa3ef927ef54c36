// GUIDs: interface and device identifiers.
#pragma once

#include "windef.h"

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

// IID is only another name for GUID, so REFIID and REFGUID are the same type and the one
// operator== below serves both.
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;

// Compares field by field, leaving the eight-byte tail until the three integers match.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
