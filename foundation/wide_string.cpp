#include "wide_string.h"

#include <stringapiset.h>

#include <cstring>

WideString::WideString(const char* text) : DynArray<wchar_t>(0) {
  int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length == 0) return;
  // A 7-bit text converts to exactly one code unit per byte. A composite form
  // can need more units than bytes (an accented letter becomes letter + mark),
  // so the storage is sized by the converter's own count instead of assuming
  // one unit per byte: no unit is ever left unconverted or uninitialised.
  int32_t units = MultiByteToWideChar(CP_ACP, MB_COMPOSITE, text, length, nullptr, 0);
  if (units <= 0) return;
  setCapacity(units);
  int32_t written = MultiByteToWideChar(CP_ACP, MB_COMPOSITE, text, length, data(), units);
  if (written > 0) adoptWritten(written);
}

WideString::WideString(const ByteString& text) : WideString(text.terminated().data()) {}

WideString WideString::terminated() const {
  WideString copy(*this);
  copy.append(L'\0');
  return copy;
}
