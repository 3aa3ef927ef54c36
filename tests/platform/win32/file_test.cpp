#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/utf16.h"

namespace {

class Win32File : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/win32_file_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    path = pattern;
    contents.resize(10000);
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    close(fd);
  }
  void TearDown() override { std::remove(path.c_str()); }

  std::vector<WCHAR> widePath(const std::string& text) const {
    const std::u16string wide = win32::wideFromUtf8(text);
    std::vector<WCHAR> out(wide.begin(), wide.end());
    out.push_back(0);
    return out;
  }
  HANDLE open(const std::string& name, DWORD access = GENERIC_READ, DWORD disposition = OPEN_EXISTING) const {
    return CreateFileW(widePath(name).data(), access, FILE_SHARE_READ, nullptr, disposition,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }

  std::string path;
  std::string contents;
};

TEST_F(Win32File, ReadsTheWholeFileInPieces) {
  HANDLE file = open(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size = {};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, LONGLONG(contents.size()));

  std::string read(contents.size(), '\0');
  DWORD first = 0, second = 0;
  ASSERT_TRUE(ReadFile(file, read.data(), 4000, &first, nullptr));
  ASSERT_TRUE(ReadFile(file, read.data() + first, 8000, &second, nullptr));
  EXPECT_EQ(first, 4000u);
  EXPECT_EQ(second, 6000u);  // short count at the end of the file
  EXPECT_EQ(read, contents);

  DWORD atEnd = 123;
  EXPECT_TRUE(ReadFile(file, read.data(), 10, &atEnd, nullptr));
  EXPECT_EQ(atEnd, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Win32File, BackslashesSeparateDirectories) {
  std::string windowsPath = path;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  HANDLE file = open(windowsPath);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

struct OpenFailure {
  const char* name;
  std::string path;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

TEST_F(Win32File, OpenFailuresReportTheirCause) {
  const OpenFailure cases[] = {
      {"missing file", "/tmp/win32_no_such_file", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"missing directory", "/tmp/win32_no_such_dir/file", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"directory", "/tmp", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"empty path", "", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"write access", path, GENERIC_WRITE, OPEN_EXISTING, ERROR_NOT_SUPPORTED},
      {"creation", path, GENERIC_READ, CREATE_ALWAYS, ERROR_NOT_SUPPORTED},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Win32File, ClosedHandleIsInvalid) {
  HANDLE file = open(path);
  ASSERT_TRUE(CloseHandle(file));
  char byte;
  DWORD count = 99;
  EXPECT_FALSE(ReadFile(file, &byte, 1, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  LARGE_INTEGER size;
  EXPECT_FALSE(GetFileSizeEx(file, &size));
  EXPECT_FALSE(GetFileSizeEx(INVALID_HANDLE_VALUE, &size));
}

TEST_F(Win32File, AnEventIsNotAFile) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  char byte;
  DWORD count;
  EXPECT_FALSE(ReadFile(event, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
