// Wout: an output text stream over its own WoutBuffer; the log is one of these.
// Messages are written newline first, then text and value, never with a
// trailing newline, so counting newlines counts messages.
#pragma once

#include <cstdint>
#include <ostream>

#include "wout_buffer.h"

class Wout : public std::basic_ostream<char> {
 public:
  Wout();  // empty and good
  ~Wout() override;

  const char* unreadText() const { return buffer_.unreadText(); }
  int32_t unreadLength() const { return buffer_.unreadLength(); }
  int32_t lineCount() const { return buffer_.lineCount(); }
  int32_t firstLineLength() const { return buffer_.firstLineLength(); }
  void dropFirstLine() { buffer_.dropFirstLine(); }

  WoutBuffer& buffer() { return buffer_; }
  const WoutBuffer& buffer() const { return buffer_; }

 private:
  WoutBuffer buffer_;
};
