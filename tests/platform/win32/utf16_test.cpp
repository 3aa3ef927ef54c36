/*
 * Tests conversion between UTF-8 and UTF-16 in both directions, on valid text, on malformed text
 * and on copies into buffers of fixed size.
 */
#include <gtest/gtest.h>

#include "win32/utf16.h"

namespace {

struct Utf16Case {
  const char* name;
  std::u16string wide;
  std::string utf8;
};

TEST(Win32Utf16, RoundTripsEveryEncodingLength) {
  // The rows cover UTF-8 sequences of one to four bytes; the four-byte one takes two UTF-16 units.
  const Utf16Case cases[] = {
      {"ascii", u"Shader/Layout.fx", "Shader/Layout.fx"},
      {"two bytes", u"caf\u00e9", "caf\xc3\xa9"},
      {"three bytes", u"\u20ac", "\xe2\x82\xac"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"empty", u"", ""},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WCHAR> wide(c.wide.begin(), c.wide.end());
    wide.push_back(0);
    EXPECT_EQ(win32::utf8FromWide(wide.data()), c.utf8);
    EXPECT_EQ(win32::wideFromUtf8(c.utf8), c.wide);
  }
}

TEST(Win32Utf16, MalformedInputBecomesReplacementCharacters) {
  const WCHAR lone[] = {'a', WCHAR(0xD800), 'b', WCHAR(0xDC00), 0};
  // The literal is split because a hex escape takes every hex digit after it, and the letter b is
  // one. Each lone surrogate becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(win32::utf8FromWide(lone), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  EXPECT_EQ(win32::wideFromUtf8("a\xff" "b"), u"a\ufffdb");
  EXPECT_EQ(win32::wideFromUtf8("\xc3"), u"\ufffd");               // truncated sequence
  EXPECT_EQ(win32::wideFromUtf8("\xc0\xaf"), u"\ufffd");           // overlong '/'
  EXPECT_EQ(win32::wideFromUtf8("\xed\xa0\x80"), u"\ufffd");       // encoded surrogate
  EXPECT_EQ(win32::utf8FromWide(nullptr), "");
}

TEST(Win32Utf16, CopyTruncatesAndTerminates) {
  WCHAR buffer[4] = {1, 1, 1, 1};
  // Four units hold three characters and the terminator, so "abcdef" is cut to "abc" and reported
  // as incomplete, while "abc" itself fits exactly. With no units even empty text fails, as the
  // terminator has no room.
  EXPECT_FALSE(win32::copyWide(u"abcdef", buffer, 4));
  EXPECT_EQ(buffer[2], WCHAR('c'));
  EXPECT_EQ(buffer[3], WCHAR(0));
  EXPECT_TRUE(win32::copyWide(u"abc", buffer, 4));
  EXPECT_FALSE(win32::copyWide(u"", buffer, 0));
}

}  // namespace
