// The test program embeds test_icon.png (3 x 2 pixels) through win32_add_icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/icon.h"
#include "win32/utf16.h"

namespace {

// Gives the text as WCHARs with a terminating zero. Used as a temporary in a call, the vector
// lasts until that call has returned.
std::vector<WCHAR> wide(const std::string& text) {
  const std::u16string converted = win32::wideFromUtf8(text);
  std::vector<WCHAR> out(converted.begin(), converted.end());
  out.push_back(0);
  return out;
}

std::string ownPath() {
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return win32::utf8FromWide(path);
}

// The empty braces make the end-of-stream iterator. A file that can't be opened gives an empty
// vector, which the size check in the damage test would catch.
std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(Win32Icon, TheFirstIconOfTheProgramsFileIsTheEmbeddedImage) {
  HICON handle = ExtractIconW(GetModuleHandleW(nullptr), wide(ownPath()).data(), 0);
  ASSERT_NE(handle, nullptr);
  win32::Icon icon;
  ASSERT_TRUE(win32::findIcon(handle, &icon));
  ASSERT_EQ(icon.width, 3);
  ASSERT_EQ(icon.height, 2);
  // Four bytes per pixel, in rows from the top: 3 x 2 x 4 = 24. Offset 4 is the second pixel of
  // the top row, and offset 20 is the last pixel of the bottom row.
  ASSERT_EQ(icon.rgba.size(), 24u);
  const uint8_t topLeft[4] = {0xFF, 0x00, 0x00, 0xFF};
  const uint8_t middle[4] = {0x10, 0x20, 0x30, 0xFF};
  const uint8_t bottomRight[4] = {0x00, 0xFF, 0x00, 0x80};
  EXPECT_TRUE(std::equal(topLeft, topLeft + 4, &icon.rgba[0]));
  EXPECT_TRUE(std::equal(middle, middle + 4, &icon.rgba[4]));
  EXPECT_TRUE(std::equal(bottomRight, bottomRight + 4, &icon.rgba[20]));
  EXPECT_TRUE(DestroyIcon(handle));
  // Destroying the icon ends the handle, so the lookup that worked above must now fail.
  EXPECT_FALSE(win32::findIcon(handle, &icon));
}

TEST(Win32Icon, CountAndMissingIndex) {
  const auto path = wide(ownPath());
  // An index of -1 asks for the number of icons, which comes back in place of a handle: here 1.
  // Index 0 is then the only valid one, and index 1 gives null.
  EXPECT_EQ(ExtractIconW(nullptr, path.data(), UINT(-1)), reinterpret_cast<HICON>(1));
  EXPECT_EQ(ExtractIconW(nullptr, path.data(), 1), nullptr);
}

// Files that are not, or no longer, whole executables give no icon, and reading
// them stays inside the file.
TEST(Win32Icon, DamagedOrForeignFilesGiveNoIcon) {
  const std::vector<char> program = readAll(ownPath());
  ASSERT_GT(program.size(), 1000u);
  struct Damaged {
    const char* name;
    std::vector<char> bytes;
  };
  // Each damaged copy starts from the running program's own bytes, so a case differs from a
  // working file only by its damage.
  std::vector<char> noSectionTable = program;
  noSectionTable.resize(program.size() - 64);  // the section headers sit at the end
  std::vector<char> badIconMagic = program;
  // The letters ICON can also occur elsewhere in the program, so a match must have 3 and 2 at
  // offsets 4 and 8 too, the same values as the embedded image's width and height. Changing the
  // first letter spoils the record and leaves the file's size and layout as they were.
  for (size_t i = 0; i + 4 <= badIconMagic.size(); ++i)
    if (std::equal(badIconMagic.begin() + i, badIconMagic.begin() + i + 4, "ICON") &&
        badIconMagic[i + 4] == 3 && badIconMagic[i + 8] == 2)
      badIconMagic[i] = 'X';
  const Damaged cases[] = {
      {"empty", {}},
      {"text", std::vector<char>{'h', 'e', 'l', 'l', 'o'}},
      {"header only", std::vector<char>(program.begin(), program.begin() + 64)},
      {"truncated", std::vector<char>(program.begin(), program.begin() + program.size() / 2)},
      {"no section table", noSectionTable},
      {"bad icon record", badIconMagic},
  };
  const std::string path = "/tmp/win32_icon_test_" + std::to_string(getpid());
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope closes the stream, which flushes the bytes to disk before ExtractIconW
      // opens the file. Opening it again for the next case discards the previous contents.
      std::ofstream out(path, std::ios::binary);
      out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    EXPECT_EQ(ExtractIconW(nullptr, wide(path).data(), 0), nullptr);
  }
  std::remove(path.c_str());
  EXPECT_EQ(ExtractIconW(nullptr, wide("/tmp/win32_no_such_program").data(), 0), nullptr);
}

}  // namespace
