#include "wout_buffer.h"

#include <string>

namespace {

// Below this many dropped bytes reclaiming is not worth a copy: a normal run's
// whole log is a few hundred bytes.
constexpr std::ptrdiff_t kReclaimThreshold = 4096;

}  // namespace

// ate: when reclaiming hands the unread text back through str(), the put
// position goes to its end, so later writes append.
WoutBuffer::WoutBuffer() : std::basic_stringbuf<char>(std::ios::in | std::ios::out | std::ios::ate) {}

WoutBuffer::~WoutBuffer() = default;

const char* WoutBuffer::unreadText() const { return gptr(); }

int32_t WoutBuffer::unreadLength() const { return static_cast<int32_t>(pptr() - gptr()) - 1; }

int32_t WoutBuffer::lineCount() const {
  const char* text = gptr();
  int32_t limit = unreadLength();
  int32_t lines = 0;
  for (int32_t i = 0; i < limit; ++i)
    if (text[i] == '\n') ++lines;
  return lines;
}

int32_t WoutBuffer::firstLineLength() const {
  int32_t limit = unreadLength();
  // With nothing unread there is no character to look at; reading the first
  // one anyway would read past the text.
  if (limit < 0) return 0;
  const char* text = gptr();
  int32_t i = 0;
  while (text[i] != '\n' && text[i] != '\0' && i < limit) ++i;
  return i;
}

void WoutBuffer::dropFirstLine() {
  int32_t advance = firstLineLength();
  if (advance < unreadLength()) ++advance;
  if (advance == 0) return;
  // The end of the get area is set to the put position: everything written is readable.
  setg(eback(), gptr() + advance, pptr());
  reclaimDropped();
}

size_t WoutBuffer::storageSize() const { return static_cast<size_t>(epptr() - pbase()); }

void WoutBuffer::reclaimDropped() {
  std::ptrdiff_t dropped = gptr() - eback();
  std::ptrdiff_t used = pptr() - eback();
  if (dropped < kReclaimThreshold || dropped * 2 < used) return;
  std::string unread(gptr(), pptr());
  str(unread);  // get position at the front, put position at the end (ate)
}
