/*
 * Converts between UTF-16 and UTF-8 one code point at a time, and offers small helpers for wide
 * text. Each converter decodes a code point in its own loop, puts kReplacement in place of
 * ill-formed input, and passes the result to an append helper, which does no checking of its own.
 * No function keeps state between calls.
 */
#include "win32/utf16.h"

namespace win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Twenty bits remain after the offset, ten for each surrogate: U+1F600 becomes 0xF600, which
    // gives 0xD83D and 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

}  // namespace

size_t wideLength(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n] != 0) ++n;
  return n;
}

std::string utf8FromWide(const WCHAR* text) {
  std::string out;
  const size_t n = wideLength(text);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00) {
      // A high surrogate in last place is paired with 0, which fails the range test below. Only a
      // matching low surrogate is consumed; any other unit is decoded by itself in the next round.
      const char32_t low = i + 1 < n ? static_cast<uint16_t>(text[i + 1]) : 0;
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c < 0xE000) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::u16string wideFromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes
    // to 0, below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      appendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    bool valid = true;
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      appendUtf16(out, kReplacement);
      // A complete sequence with a forbidden value is skipped whole. A broken one advances a
      // single byte, so the byte that broke it is read again as a lead: E2 41 gives U+FFFD, then
      // 'A'.
      i = valid ? j : i + 1;
      continue;
    }
    appendUtf16(out, c);
    i = j;
  }
  return out;
}

bool copyWide(const std::u16string& text, WCHAR* buffer, size_t capacity) {
  if (capacity == 0) return false;
  // Strictly less, to leave room for the terminator: four units need a capacity of 5, and with 4
  // only three are copied.
  const bool fits = text.size() < capacity;
  const size_t n = fits ? text.size() : capacity - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<WCHAR>(text[i]);
  buffer[n] = 0;
  return fits;
}

bool equalsIgnoringCase(const std::u16string& a, const WCHAR* b) {
  const size_t n = wideLength(b);
  // Equal lengths let the loop index both texts with one counter. A null b has length 0, so it
  // equals only an empty a.
  if (n != a.size()) return false;
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(static_cast<char16_t>(b[i]))) return false;
  return true;
}

}  // namespace win32
