/*
 * These tests check a log stream that is written with the usual stream operators and read from the
 * front. Text stays unread until dropFirstLine moves past it, and the storage of dropped text is
 * reclaimed along the way. The read operations are checked first on small fixed texts, then
 * against a plain string over many random steps, and last for storage use over a million messages.
 */
#include "foundation/byte_string.h"
#include "foundation/log_stream.h"
#include "foundation/wout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

std::string unread(const Wout& log) {
  // The stream reports the length minus one, which is -1 when nothing is unread, so one is added
  // to get the number of characters.
  int32_t length = log.unreadLength() + 1;
  return length > 0 ? std::string(log.unreadText(), static_cast<size_t>(length)) : std::string();
}

// The overlay's policy: keep at most 18 newlines unread.
void trimTo18(Wout& log) {
  // The count is taken once and each pass drops one line, so 20 newlines lead to two drops.
  for (int32_t n = log.lineCount(); n > 18; --n) log.dropFirstLine();
}

TEST(Wout, FreshStreamIsEmptyAndGood) {
  Wout log;
  EXPECT_TRUE(log.good());
  EXPECT_EQ(log.unreadLength(), -1);
  EXPECT_EQ(log.lineCount(), 0);
  EXPECT_EQ(log.firstLineLength(), 0);
  // Dropping from an empty log must change nothing, as the repeated -1 shows.
  log.dropFirstLine();
  EXPECT_EQ(log.unreadLength(), -1);
  EXPECT_TRUE(logStream.good());
}

TEST(Wout, MessageIsNewlineThenTextThenValue) {
  Wout log;
  log << std::endl << "Input: " << 5u;
  EXPECT_EQ(unread(log), "\nInput: 5");
  // The text has nine characters, so the reported length is 8.
  EXPECT_EQ(log.unreadLength(), 8);
  EXPECT_EQ(log.lineCount(), 1);
  // The zero byte inside the ByteString is left out of the output, so its seven bytes print as the
  // six letters of "Effect".
  log << std::endl << "setDev: " << -3 << std::endl << ByteString("Eff\0ect", 7);
  EXPECT_EQ(unread(log), "\nInput: 5\nsetDev: -3\nEffect");
}

TEST(Wout, ReadSideOperations) {
  struct Case {
    std::string text;
    int32_t lineCount;
    int32_t firstLineLength;
    std::string afterDrop;
  };
  // A drop advances by the first line's length and one more to pass the line end, unless that
  // would use up the last character. "ab\ncd" advances by 3 to "cd", but "ab\n" only by 2, so the
  // newline stays.
  const Case cases[] = {
      {"\nabc", 1, 0, "abc"},                   // a fresh log's leading newline is an empty first line
      {"ab\ncd", 1, 2, "cd"},
      {"ab\n", 0, 2, "\n"},                     // the last character is never counted
      {"\n", 0, 0, "\n"},
      {"abcd", 0, 3, "d"},                      // no newline: advances by unreadLength
      {std::string("ab\0cd", 5), 0, 2, "cd"},   // a zero byte ends the line too
      {"x", 0, 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Wout log;
    // Writing with an explicit length gets the embedded zero byte into the log.
    log.write(c.text.data(), static_cast<std::streamsize>(c.text.size()));
    EXPECT_EQ(log.lineCount(), c.lineCount);
    EXPECT_EQ(log.firstLineLength(), c.firstLineLength);
    log.dropFirstLine();
    EXPECT_EQ(unread(log), c.afterDrop);
  }
}

TEST(Wout, TrimmingTwentyMessagesLeavesNineteenLines) {
  Wout log;
  for (int i = 1; i <= 20; ++i) log << std::endl << "message " << i;
  EXPECT_EQ(log.lineCount(), 20);
  trimTo18(log);
  EXPECT_EQ(log.lineCount(), 18);
  // Two drops remove the empty line before the first newline and then "message 1". The 18 newlines
  // left separate 19 lines.
  std::string expected = "message 2";
  for (int i = 3; i <= 20; ++i) expected += "\nmessage " + std::to_string(i);
  EXPECT_EQ(unread(log), expected);
}

// The first-line rule on a plain string, for the model below.
int32_t modelFirstLineLength(const std::string& text) {
  int32_t limit = static_cast<int32_t>(text.size()) - 1;
  // An empty string has no character to look at, so it is handled before the loop.
  if (limit < 0) return 0;
  int32_t i = 0;
  while (text[i] != '\n' && text[i] != '\0' && i < limit) ++i;
  return i;
}

// Drops and writes in random order must read exactly like a plain string
// model, across many reclaims of the dropped text.
TEST(Wout, ReclaimingDroppedTextChangesNoReadResult) {
  Wout log;
  std::string model;
  // The fixed seed makes every run repeat the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    // The limit on lines keeps the model short while the total written grows, which forces the log
    // to reclaim dropped text again and again.
    if (random() % 2 == 0 && log.lineCount() < 40) {
      std::string message = "\nline " + std::to_string(step) + std::string(random() % 40, 'x');
      log << message;
      model += message;
    } else {
      log.dropFirstLine();
      int32_t advance = modelFirstLineLength(model);
      // The line end is skipped too, unless it is the last character, so a drop never empties a
      // text that has something in it.
      if (advance < static_cast<int32_t>(model.size()) - 1) ++advance;
      model.erase(0, static_cast<size_t>(advance));
    }
    ASSERT_EQ(unread(log), model) << "step " << step;
    ASSERT_EQ(log.firstLineLength(), modelFirstLineLength(model)) << "step " << step;
    // The last character is left out of the count. An empty model has none, so nothing is
    // subtracted from its end.
    ASSERT_EQ(log.lineCount(), static_cast<int32_t>(std::count(model.begin(), model.end() - (model.empty() ? 0 : 1), '\n')));
  }
}

TEST(Wout, MillionDroppedLinesKeepStorageSmall) {
  Wout log;
  for (int frame = 0; frame < 1000000; ++frame) {
    log << std::endl << "DIKeyboard - GetData failed";
    trimTo18(log);
  }
  EXPECT_EQ(log.lineCount(), 18);
  // Each message takes 28 bytes with its newline, about 28 million in total, so this limit holds
  // only if dropped text is really given back.
  EXPECT_LT(log.buffer().storageSize(), size_t(64 * 1024));
  std::string text = unread(log);
  EXPECT_EQ(text.substr(text.size() - 27), "DIKeyboard - GetData failed");
  log << std::endl << "after";
  // Writing must still append right after the unread text once storage has been reclaimed.
  EXPECT_EQ(unread(log).substr(text.size()), "\nafter");
}

}  // namespace
