/*
 * Checks reading files through Win32 handles against real files made with POSIX calls: contents
 * and sizes, path separators, and the error code and standard error line that belong to each
 * failure. The fixture writes one file of known bytes per test and removes it afterwards, and its
 * open helper turns a UTF-8 path into the wide string that CreateFileW takes. Tests that need
 * other files derive their names from the fixture's path and remove them themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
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
    // mkstemp replaces the six X characters in place, so the array must be writable, and the real
    // name is known only after the call.
    char pattern[] = "/tmp/win32_file_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    path = pattern;
    contents.resize(10000);
    // The low byte of i * 7 repeats only every 256 bytes, since 7 is odd, so data read from a
    // slightly wrong offset would not match. Byte 37, for example, is 259 - 256 = 3.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    close(fd);
  }
  void TearDown() override { std::remove(path.c_str()); }

  // The converted text is copied unit by unit into WCHARs and given the terminating zero that
  // CreateFileW needs to find its end.
  std::vector<WCHAR> widePath(const std::string& text) const {
    const std::u16string wide = win32::wideFromUtf8(text);
    std::vector<WCHAR> out(wide.begin(), wide.end());
    out.push_back(0);
    return out;
  }
  HANDLE open(const std::string& name, DWORD access = GENERIC_READ, DWORD disposition = OPEN_EXISTING) const {
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // throughout the call.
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
  // The handle keeps its position between reads: this one starts at byte 4000, where 10000 - 4000
  // = 6000 bytes are left of the 8000 asked for.
  ASSERT_TRUE(ReadFile(file, read.data() + first, 8000, &second, nullptr));
  EXPECT_EQ(first, 4000u);
  EXPECT_EQ(second, 6000u);  // short count at the end of the file
  EXPECT_EQ(read, contents);

  // The end of the file is a success with a count of 0, not an error. Starting from 123 proves
  // that the count is written.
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

// One open that must fail, with the last error it sets and the exact text it prints; an empty text
// means that nothing may be printed.
struct OpenFailure {
  const char* name;
  std::string path;
  DWORD access;
  DWORD disposition;
  DWORD error;
  std::string said;  // the line on standard error
};

TEST_F(Win32File, OpenFailuresReportTheirCause) {
  // A pipe would block an open that waits for a writer; a link to itself never resolves.
  const std::string pipe = path + ".pipe", loop = path + ".loop";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  // A missing directory gives ERROR_FILE_NOT_FOUND just like a missing file. ERROR_PATH_NOT_FOUND
  // is expected when the path runs through a regular file or is empty. The last two rows name a
  // file that exists, so only the requested access or disposition can be the cause.
  const OpenFailure cases[] = {
      {"missing file", "/tmp/win32_no_such_file", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND,
       "CreateFileW: /tmp/win32_no_such_file: No such file or directory\n"},
      {"missing directory", "/tmp/win32_no_such_dir/file", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND,
       "CreateFileW: /tmp/win32_no_such_dir/file: No such file or directory\n"},
      {"below a file", path + "/file", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND,
       "CreateFileW: " + path + "/file: Not a directory\n"},
      {"directory", "/tmp", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED, "CreateFileW: /tmp: is a directory\n"},
      {"pipe", pipe, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED,
       "CreateFileW: " + pipe + ": not a regular file\n"},
      {"link loop", loop, GENERIC_READ, OPEN_EXISTING, ERROR_CANT_RESOLVE_FILENAME,
       "CreateFileW: " + loop + ": Too many levels of symbolic links\n"},
      {"empty path", "", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, ""},
      {"write access", path, GENERIC_WRITE, OPEN_EXISTING, ERROR_NOT_SUPPORTED,
       "CreateFileW: unsupported access 0x40000000\n"},
      {"creation", path, GENERIC_READ, CREATE_ALWAYS, ERROR_NOT_SUPPORTED,
       "CreateFileW: unsupported creation disposition 0x2\n"},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE);
    // The last error is read right after the open, before another call can replace it.
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
  std::remove(pipe.c_str());
  std::remove(loop.c_str());
}

// The program gives up on an empty data file without reading it, and on a
// read that fails: both are named with the reason.
TEST_F(Win32File, AnEmptyFileAndAFailedReadAreNamed) {
  const std::string empty = path + ".empty";
  // Opening for writing creates the file, and closing it at once leaves it with no bytes.
  std::fclose(std::fopen(empty.c_str(), "w"));
  HANDLE file = open(empty);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size = {};
  testing::internal::CaptureStderr();
  // The call still succeeds and reports a size of 0; the printed line is the only sign that
  // something is wrong.
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetFileSizeEx: " + empty + ": the file is empty\n");
  EXPECT_EQ(size.QuadPart, 0);
  CloseHandle(file);
  std::remove(empty.c_str());

  // Reading this process's memory from address 0, which is never mapped, fails.
  file = open("/proc/self/mem");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char bytes[16];
  // A failed read must set the count to 0, so a caller that looks only at the count sees no data;
  // 99 would show that it was left alone.
  DWORD count = 99;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadFile(file, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ReadFile: /proc/self/mem: Input/output error\n");
  EXPECT_EQ(count, 0u);
  CloseHandle(file);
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
  // INVALID_HANDLE_VALUE is what a failed open returns, so passing it on must fail as well.
  EXPECT_FALSE(GetFileSizeEx(INVALID_HANDLE_VALUE, &size));
}

// Events and files share the HANDLE type, so the compiler can't tell them apart; the kind is
// checked at run time, and a live event is refused like a closed file.
TEST_F(Win32File, AnEventIsNotAFile) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  char byte;
  DWORD count;
  EXPECT_FALSE(ReadFile(event, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
