// WideString: a DynArray of 16-bit UTF-16 code units made from 8-bit text
// through the ANSI code page. It exists only to hand file names and message
// texts to wide-character platform calls; like ByteString it stores no terminator.
#pragma once

#include "byte_string.h"

class WideString : public DynArray<wchar_t> {
 public:
  // Converts a zero-terminated 8-bit text (MultiByteToWideChar, CP_ACP,
  // MB_COMPOSITE). An empty text gives a string without storage.
  explicit WideString(const char* text);

  // As from the C string of text.terminated(): conversion stops at a zero byte.
  explicit WideString(const ByteString& text);

  // A copy with one zero code unit appended: what wide platform calls take.
  WideString terminated() const;
};
