// MultiByteToWideChar (platform/win32/text_conversion.cpp) and WideString, its user.
#include "foundation/wide_string.h"

#include <stringapiset.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns the text into 16-bit numbers, so surrogates, combining marks and terminators can be
// compared with numeric literals whatever the width of wchar_t.
std::vector<uint16_t> units(const wchar_t* data, int count) {
  std::vector<uint16_t> result;
  for (int i = 0; i < count; ++i) result.push_back(static_cast<uint16_t>(data[i]));
  return result;
}

TEST(MultiByteToWideChar, Converts) {
  struct Case {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::string source;
    // An explicit length counts bytes and adds no terminator to the output. With -1 the terminator
    // is converted and counted, so "abc" gives four units.
    int sourceLength;  // -1: zero-terminated
    std::vector<uint16_t> expected;
  };
  // The number of units can differ from the number of bytes. Composite form splits an accented
  // letter into a base letter and a combining mark, so the five bytes of that row become seven
  // units. The four-byte UTF-8 sequence is U+1F600, which lies above 0xFFFF and needs the
  // surrogate pair D83D DE00. In the overlong and surrogate rows each invalid byte becomes its own
  // U+FFFD.
  const Case cases[] = {
      {"7-bit, terminator included", CP_ACP, 0, "abc", -1, {'a', 'b', 'c', 0}},
      {"7-bit, explicit length", CP_ACP, MB_COMPOSITE, "Media/Grid.png", 5, {'M', 'e', 'd', 'i', 'a'}},
      {"1252 euro and an unassigned byte", CP_ACP, 0, "\x80\x81\x9f", 3, {0x20AC, 0x0081, 0x0178}},
      {"1252 Latin-1 range", 1252, MB_PRECOMPOSED, "\xa0\xe9\xff", 3, {0x00A0, 0x00E9, 0x00FF}},
      {"1252 composite", CP_ACP, MB_COMPOSITE, "caf\xe9\x8a", 5, {'c', 'a', 'f', 'e', 0x0301, 'S', 0x030C}},
      {"UTF-8 two and four bytes", CP_UTF8, 0, "\xc3\xa9\xf0\x9f\x98\x80", 6, {0x00E9, 0xD83D, 0xDE00}},
      {"UTF-8 truncated sequence", CP_UTF8, 0, "a\xc3", 2, {'a', 0xFFFD}},
      {"UTF-8 overlong form", CP_UTF8, 0, "\xc0\xaf", 2, {0xFFFD, 0xFFFD}},
      {"UTF-8 encoded surrogate", CP_UTF8, 0, "\xed\xa0\x80", 3, {0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A destination length of 0 asks for the needed size without writing. It must agree with the
    // conversion below, because callers size their buffers by it.
    int needed = MultiByteToWideChar(c.codePage, c.flags, c.source.data(), c.sourceLength, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
    // The longest expected result has seven units, so 32 leaves ample room and no row fails for
    // lack of space.
    wchar_t buffer[32];
    int written = MultiByteToWideChar(c.codePage, c.flags, c.source.data(), c.sourceLength, buffer, 32);
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(units(buffer, written), c.expected);
  }
}

TEST(MultiByteToWideChar, Errors) {
  wchar_t buffer[8];
  struct Case {
    const char* name;
    UINT codePage;
    DWORD flags;
    const char* source;
    int sourceLength;
    wchar_t* destination;
    int destinationLength;
  };
  // Every row must return 0. An empty source is an error as well, so a result of 0 cannot be
  // mistaken for a successful conversion of nothing. A null destination is refused here because
  // its length is 8; with length 0 it would be a size query.
  const Case cases[] = {
      {"null source", CP_ACP, 0, nullptr, 3, buffer, 8},
      {"empty source", CP_ACP, 0, "abc", 0, buffer, 8},
      {"negative source length", CP_ACP, 0, "abc", -2, buffer, 8},
      {"negative destination length", CP_ACP, 0, "abc", 3, buffer, -1},
      {"null destination with a length", CP_ACP, 0, "abc", 3, nullptr, 8},
      {"unsupported code page", 437, 0, "abc", 3, buffer, 8},
      {"composite with UTF-8", CP_UTF8, MB_COMPOSITE, "abc", 3, buffer, 8},
      {"precomposed and composite", CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "abc", 3, buffer, 8},
      {"glyph characters", CP_ACP, MB_USEGLYPHCHARS, "abc", 3, buffer, 8},
      {"invalid UTF-8 with MB_ERR_INVALID_CHARS", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, buffer, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.source, c.sourceLength, c.destination,
                                  c.destinationLength),
              0);
  }
}

TEST(MultiByteToWideChar, TooSmallDestinationFailsWithoutWritingPastIt) {
  // The fill value shows which units were touched. The text needs seven units with its terminator
  // but only three are offered, so the last three must keep the pattern. The first three are not
  // checked, since a failed call may have written them.
  wchar_t buffer[6] = {0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, buffer, 3), 0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(static_cast<uint16_t>(buffer[i]), 0x7777) << i;
  // In composite form this one byte needs two units, so room for one is too little.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_COMPOSITE, "\xe9", 1, buffer, 1), 0);
}

TEST(WideString, FromText) {
  WideString path("Media/Grid.png");
  EXPECT_EQ(path.count(), 14);
  // The terminator is neither counted nor given room: 14 characters take a capacity of 14.
  EXPECT_EQ(path.capacity(), 14);
  EXPECT_EQ(units(path.data(), path.count()),
            units(L"Media/Grid.png", 14));

  WideString empty("");
  EXPECT_EQ(empty.count(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  // Even without storage of its own, an empty string must yield a terminated copy with one zero
  // unit.
  WideString emptyTerminated = empty.terminated();
  ASSERT_EQ(emptyTerminated.count(), 1);
  EXPECT_EQ(emptyTerminated[0], L'\0');

  // An accented letter needs two units in composite form; none is lost.
  WideString accented("caf\xe9");
  EXPECT_EQ(units(accented.data(), accented.count()), (std::vector<uint16_t>{'c', 'a', 'f', 'e', 0x0301}));
}

TEST(WideString, FromByteStringStopsAtZeroAndTerminates) {
  // The 11 bytes include the zero after "Shader", and conversion stops there, leaving 6 units.
  WideString wide(ByteString("Shader\0junk", 11));
  ASSERT_EQ(wide.count(), 6);
  WideString terminated = wide.terminated();
  EXPECT_EQ(terminated.count(), 7);
  EXPECT_EQ(terminated[6], L'\0');
  EXPECT_EQ(units(terminated.data(), 6), units(L"Shader", 6));
  // The terminator went into a separate string, so the original keeps its count.
  EXPECT_EQ(wide.count(), 6);
}

}  // namespace
