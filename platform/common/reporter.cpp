/*
 * Formats diagnostic texts and writes them to standard error, leaving out repeats on request.
 * report and reportOnce both end in writeLine; reportOnce first asks firstTime, whose set of texts
 * is shared by all threads under shownLock.
 */
#include "common/reporter.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace platform {

namespace {

// Repeats are recognised among the first texts only, so that a program naming
// ever new values cannot grow the set without bound.
constexpr size_t kRememberedTexts = 256;
std::mutex shownLock;
std::set<std::string> shownTexts;

bool firstTime(const std::string& key) {
  std::lock_guard<std::mutex> lock(shownLock);
  if (shownTexts.count(key)) return false;
  // Once the set is full, a new text is written each time it comes, while the stored ones stay
  // silent.
  if (shownTexts.size() < kRememberedTexts) shownTexts.insert(key);
  return true;
}

void writeLine(const char* source, const std::string& text, const char* suffix) {
  std::fprintf(stderr, "%s: %s%s\n", source, text.c_str(), suffix);
}

}  // namespace

std::string formatText(const char* format, va_list arguments) {
  // Measuring uses up its argument list, so it works on a copy and leaves the original for the
  // second pass.
  va_list measuring;
  va_copy(measuring, arguments);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, measuring);
  va_end(measuring);
  if (length < 0) return std::string();
  // 255 characters fit with their zero; 256 take the second pass with 257 bytes, the last cut off
  // by resize.
  if (size_t(length) < sizeof small) return std::string(small, size_t(length));
  std::string text(size_t(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(size_t(length));
  return text;
}

void report(const char* source, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formatText(format, arguments);
  va_end(arguments);
  writeLine(source, text, "");
}

void reportOnce(const char* source, const std::string& text) {
  if (firstTime(std::string(source) + ": " + text)) writeLine(source, text, " (shown once)");
}

}  // namespace platform
