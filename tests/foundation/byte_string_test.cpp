/*
 * Checks ByteString as a counted run of bytes in which a zero byte is ordinary data: storage,
 * comparison, hashing, number formatting, splitting, termination and stream output. Most tests
 * walk a table of cases and name the current one with SCOPED_TRACE, so a failure tells which row
 * broke. Results are turned into std::string first, which lets gtest compare and print them.
 */
#include "foundation/byte_string.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Built from the iterator range rather than from data() as a C string, so embedded zero bytes
// survive and empty strings need no special case.
std::string text(const ByteString& s) { return std::string(s.begin(), s.end()); }

std::vector<std::string> texts(const DynArray<ByteString>& pieces) {
  std::vector<std::string> result;
  for (const ByteString& piece : pieces) result.push_back(text(piece));
  return result;
}

TEST(ByteString, FromTextHasExactStorage) {
  ByteString abc("abc");
  EXPECT_EQ(abc.count(), 3);
  EXPECT_EQ(abc.capacity(), 3);
  EXPECT_EQ(text(abc), "abc");

  ByteString empty("");
  EXPECT_EQ(empty.count(), 0);
  EXPECT_EQ(empty.capacity(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_TRUE(empty.equals(ByteString()));

  // The explicit length carries the bytes after the zero into the string.
  ByteString withZero("a\0b", 3);
  EXPECT_EQ(withZero.count(), 3);
  EXPECT_EQ(withZero[1], '\0');
}

TEST(ByteString, Equals) {
  struct Case {
    ByteString a, b;
    bool equal;
  };
  const Case cases[] = {
      {"ab", "abc", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"", ByteString(), true},
      {ByteString("a\0b", 3), ByteString("a\0c", 3), false},
  };
  // Both directions are compared, so a prefix such as "ab" must differ from "abc" whichever side
  // is shorter.
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.a) + " vs " + text(c.b));
    EXPECT_EQ(c.a.equals(c.b), c.equal);
    EXPECT_EQ(c.b.equals(c.a), c.equal);
  }
}

TEST(ByteString, Hash) {
  struct Case {
    ByteString key;
    int32_t hash;
  };
  // Whole groups of four bytes are XORed in as little-endian words, then each leftover byte is
  // shifted left by its place in the tail. For "Effect" that is 0x65666645 ^ 0x63 ^ (0x74 << 1) =
  // 0x656666CE, or 1701209806.
  const Case cases[] = {
      {"", 0},
      {"abc", 297},  // 0x61 ^ 0x62 << 1 ^ 0x63 << 2
      {"abcd", 0x64636261},
      {"Effect", 1701209806},
      {"\x80", -128},                                          // widened as a signed byte
      {"a\xff", static_cast<int32_t>(0x61u ^ 0xFFFFFFFEu)},    // -1 << 1
      {"abcd\x01\x01\x01", static_cast<int32_t>(0x64636261u ^ 1u ^ 2u ^ 4u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + text(c.key));
    EXPECT_EQ(c.key.hash(), c.hash);
  }
}

TEST(ByteString, SetNumberWritesExactlyWidthDigits) {
  struct Case {
    ByteString start;
    uint32_t value;
    int32_t width;
    const char* digits;
  };
  // Short numbers are padded with zeros on the left and long ones keep their low digits, so 12345
  // at width 4 gives "2345". Earlier text is replaced, and width 0 leaves an empty string.
  const Case cases[] = {
      {ByteString(), 60, 4, "0060"},
      {ByteString(), 12345, 4, "2345"},
      {ByteString(), 0, 1, "0"},
      {ByteString(), 4294967295u, 10, "4294967295"},
      {"longer text", 7, 2, "07"},
      {"x", 9, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width);
    ByteString s = c.start;
    s.setNumber(c.value, c.width);
    EXPECT_EQ(text(s), c.digits);
  }
}

TEST(ByteString, Split) {
  struct Case {
    const char* source;
    char separator;
    bool dropEmpty;
    std::vector<std::string> pieces;
  };
  // Keeping empty pieces gives one more piece than there are separators: "/" gives two and ""
  // gives one.
  const Case cases[] = {
      {"a//b", '/', true, {"a", "b"}},
      {"a//b", '/', false, {"a", "", "b"}},
      {"/", '/', true, {}},
      {"/", '/', false, {"", ""}},
      {"", '/', true, {}},
      {"", '/', false, {""}},
      {"Shader/Effect.fxo", '/', true, {"Shader", "Effect.fxo"}},
      {"Effect.fxo", '.', true, {"Effect", "fxo"}},
      {"//a///b//", '/', true, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.source << "\" at " << c.separator << (c.dropEmpty ? " dropping" : ""));
    EXPECT_EQ(texts(ByteString(c.source).split(c.separator, c.dropEmpty)), c.pieces);
  }
}

TEST(ByteString, TerminatedAppendsOneZero) {
  ByteString abc("abc");
  ByteString terminated = abc.terminated();
  EXPECT_EQ(terminated.count(), 4);
  EXPECT_EQ(terminated[3], '\0');
  EXPECT_STREQ(terminated.data(), "abc");
  EXPECT_EQ(abc.count(), 3);

  // An empty string's own data() is null, which EXPECT_STREQ would not match with "", so
  // terminated() must allocate even here.
  ByteString empty("");
  EXPECT_STREQ(empty.terminated().data(), "");
}

TEST(ByteString, StreamInsertionSkipsZeroBytes) {
  std::ostringstream stream;
  // Zeros are dropped without ending the output: the "c" behind two of them still arrives.
  stream << ByteString("a\0b", 3) << ByteString("") << ByteString("\0\0c", 3);
  EXPECT_EQ(stream.str(), "abc");
}

}  // namespace
