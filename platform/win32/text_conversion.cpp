// MultiByteToWideChar: 8-bit text to UTF-16.
//
// Code pages:
//   CP_ACP (and 1252): the layer's ANSI code page is Windows-1252. Every byte is
//     one character: 0x00-0x7F and 0xA0-0xFF are the same code points (Latin-1),
//     0x80-0x9F are the Windows-1252 punctuation and letters, and the five bytes
//     that code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
//     C1 control code points of the same value. So no byte is ever invalid.
//     MB_COMPOSITE writes accented letters as base letter + combining mark.
//   CP_UTF8: UTF-8, flags 0 or MB_ERR_INVALID_CHARS only. Ill-formed sequences
//     (overlong forms, surrogates, values past U+10FFFF, truncated sequences)
//     become U+FFFD, one per offending byte, or fail with MB_ERR_INVALID_CHARS.
//
// Result: the number of code units written; with destinationLength 0 the number
// needed; 0 on any error (bad arguments, an unsupported code page or flag, a
// destination too small). A sourceLength of -1 means a zero-terminated source,
// terminator included. Unsupported requests also print one line naming them on
// standard error.
#include <stringapiset.h>

#include <cstdint>
#include <cstring>

#include "common/reporter.h"

namespace win32 {
namespace {

// Windows-1252 0x80-0x9F.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Canonical decompositions of the Windows-1252 characters that have one: every
// one is a base letter and one combining mark.
struct Decomposition {
  uint8_t byte;
  uint16_t base;
  uint16_t mark;
};
constexpr Decomposition kWindows1252Composite[] = {
    {0x8A, 'S', 0x030C}, {0x8E, 'Z', 0x030C}, {0x9A, 's', 0x030C}, {0x9E, 'z', 0x030C},
    {0x9F, 'Y', 0x0308}, {0xC0, 'A', 0x0300}, {0xC1, 'A', 0x0301}, {0xC2, 'A', 0x0302},
    {0xC3, 'A', 0x0303}, {0xC4, 'A', 0x0308}, {0xC5, 'A', 0x030A}, {0xC7, 'C', 0x0327},
    {0xC8, 'E', 0x0300}, {0xC9, 'E', 0x0301}, {0xCA, 'E', 0x0302}, {0xCB, 'E', 0x0308},
    {0xCC, 'I', 0x0300}, {0xCD, 'I', 0x0301}, {0xCE, 'I', 0x0302}, {0xCF, 'I', 0x0308},
    {0xD1, 'N', 0x0303}, {0xD2, 'O', 0x0300}, {0xD3, 'O', 0x0301}, {0xD4, 'O', 0x0302},
    {0xD5, 'O', 0x0303}, {0xD6, 'O', 0x0308}, {0xD9, 'U', 0x0300}, {0xDA, 'U', 0x0301},
    {0xDB, 'U', 0x0302}, {0xDC, 'U', 0x0308}, {0xDD, 'Y', 0x0301}, {0xE0, 'a', 0x0300},
    {0xE1, 'a', 0x0301}, {0xE2, 'a', 0x0302}, {0xE3, 'a', 0x0303}, {0xE4, 'a', 0x0308},
    {0xE5, 'a', 0x030A}, {0xE7, 'c', 0x0327}, {0xE8, 'e', 0x0300}, {0xE9, 'e', 0x0301},
    {0xEA, 'e', 0x0302}, {0xEB, 'e', 0x0308}, {0xEC, 'i', 0x0300}, {0xED, 'i', 0x0301},
    {0xEE, 'i', 0x0302}, {0xEF, 'i', 0x0308}, {0xF1, 'n', 0x0303}, {0xF2, 'o', 0x0300},
    {0xF3, 'o', 0x0301}, {0xF4, 'o', 0x0302}, {0xF5, 'o', 0x0303}, {0xF6, 'o', 0x0308},
    {0xF9, 'u', 0x0300}, {0xFA, 'u', 0x0301}, {0xFB, 'u', 0x0302}, {0xFC, 'u', 0x0308},
    {0xFD, 'y', 0x0301}, {0xFF, 'y', 0x0308}};

constexpr DWORD kUseGlyphChars = MB_USEGLYPHCHARS;
constexpr DWORD kErrInvalidChars = MB_ERR_INVALID_CHARS;

// Counts code units and, while there is room, stores them. Running out of room
// is remembered rather than written past.
class UnitSink {
 public:
  UnitSink(WCHAR* destination, int capacity) : destination_(destination), capacity_(capacity) {}

  void put(uint16_t unit) {
    if (capacity_ > 0) {
      if (written_ >= capacity_) {
        overflowed_ = true;
        return;
      }
      destination_[written_] = static_cast<WCHAR>(unit);
    }
    ++written_;
  }

  void putCodePoint(uint32_t codePoint) {
    if (codePoint < 0x10000) {
      put(static_cast<uint16_t>(codePoint));
    } else {
      codePoint -= 0x10000;
      put(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
      put(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
  }

  int result() const { return overflowed_ ? 0 : written_; }

 private:
  WCHAR* destination_;
  int capacity_;
  int written_ = 0;
  bool overflowed_ = false;
};

bool decomposeWindows1252(uint8_t byte, UnitSink& sink) {
  if (byte < 0x8A) return false;
  for (const Decomposition& d : kWindows1252Composite) {
    if (d.byte == byte) {
      sink.put(d.base);
      sink.put(d.mark);
      return true;
    }
  }
  return false;
}

void convertWindows1252(const uint8_t* source, int length, bool composite, UnitSink& sink) {
  for (int i = 0; i < length; ++i) {
    uint8_t byte = source[i];
    if (composite && decomposeWindows1252(byte, sink)) continue;
    sink.put(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
  }
}

// Length of the well-formed UTF-8 sequence at source[0..available), or 0 when
// it is ill-formed; the decoded value goes to codePoint.
int decodeUtf8(const uint8_t* source, int available, uint32_t& codePoint) {
  uint8_t lead = source[0];
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  int length;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((source[i] & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (source[i] & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool convertUtf8(const uint8_t* source, int length, bool failOnInvalid, UnitSink& sink) {
  int i = 0;
  while (i < length) {
    uint32_t codePoint = 0;
    int used = decodeUtf8(source + i, length - i, codePoint);
    if (used == 0) {
      if (failOnInvalid) return false;
      sink.put(0xFFFD);
      ++i;
      continue;
    }
    sink.putCodePoint(codePoint);
    i += used;
  }
  return true;
}

void reportUnsupported(const char* what, unsigned value) {
  platform::report("MultiByteToWideChar", "unsupported %s %u (0x%X)", what, value, value);
}

}  // namespace
}  // namespace win32

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                                          LPWSTR destination, int destinationLength) {
  using namespace win32;
  if (!source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0) return 0;
  if (destinationLength > 0 && !destination) return 0;
  int length = sourceLength == -1 ? static_cast<int>(std::strlen(source)) + 1 : sourceLength;
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  UnitSink sink(destination, destinationLength);

  if (codePage == CP_ACP || codePage == 1252) {
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | kErrInvalidChars;
    if (flags & kUseGlyphChars) {
      reportUnsupported("flag MB_USEGLYPHCHARS", kUseGlyphChars);
      return 0;
    }
    if ((flags & ~known) != 0) {
      reportUnsupported("flags", flags & ~known);
      return 0;
    }
    if ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)) {
      platform::report("MultiByteToWideChar", "MB_PRECOMPOSED and MB_COMPOSITE exclude each other");
      return 0;
    }
    convertWindows1252(bytes, length, (flags & MB_COMPOSITE) != 0, sink);
    return sink.result();
  }
  if (codePage == CP_UTF8) {
    if ((flags & ~kErrInvalidChars) != 0) {
      reportUnsupported("flags for CP_UTF8", flags & ~kErrInvalidChars);
      return 0;
    }
    if (!convertUtf8(bytes, length, (flags & kErrInvalidChars) != 0, sink)) return 0;
    return sink.result();
  }
  reportUnsupported("code page", codePage);
  return 0;
}
