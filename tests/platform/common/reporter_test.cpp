// The platform layer's reporter: the line it writes, the once-only rule and
// texts longer than any fixed buffer.
#include <gtest/gtest.h>

#include <string>

#include "common/reporter.h"

namespace {

// Captures what the reporter writes to stderr and compares it with the exact text expected,
// newline included. Plain reports go through said, which takes a captureless lambda as a function
// pointer; the once-only cases capture inside their loop because they need the row's source and
// text.
std::string said(void (*write)()) {
  testing::internal::CaptureStderr();
  write();
  return testing::internal::GetCapturedStderr();
}

TEST(Reporter, WritesOneLineNamingItsSource) {
  EXPECT_EQ(said([] { platform::report("CreateFileW", "unsupported %s 0x%llx", "access", 0x40000000ull); }),
            "CreateFileW: unsupported access 0x40000000\n");
  EXPECT_EQ(said([] { platform::report("CreateFileW", "unsupported %s 0x%llx", "access", 0x40000000ull); }),
            "CreateFileW: unsupported access 0x40000000\n")
      << "plain reports repeat";
}

TEST(Reporter, ReportsOnceEachTextOfASource) {
  struct Case {
    const char* source;
    const char* text;
    const char* expected;
  };
  // The rows depend on their order, since the reporter remembers earlier ones. Source and text
  // together decide a repeat: the fourth row reuses the first row's text under another source and
  // is still written.
  const Case cases[] = {
      {"reporter test", "first text", "reporter test: first text (shown once)\n"},
      {"reporter test", "first text", ""},
      {"reporter test", "second text", "reporter test: second text (shown once)\n"},
      {"other source", "first text", "other source: first text (shown once)\n"},
      {"other source", "first text", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    platform::reportOnce(c.source, c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.source << ": " << c.text;
  }
}

TEST(Reporter, LongTextsAreWrittenWhole) {
  const std::string path = "/" + std::string(3000, 'p');
  testing::internal::CaptureStderr();
  platform::report("ReadFile", "%s: %s", path.c_str(), "Input/output error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ReadFile: " + path + ": Input/output error\n");
}

}  // namespace
