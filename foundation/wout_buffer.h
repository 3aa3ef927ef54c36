// WoutBuffer: the string buffer behind the log stream, with the read side the
// text overlay uses.
//
// The text from the get position (first unread character) up to the put
// position (end of everything written) is the unread text. Dropping text only
// advances the get position; once the dropped part is more than half of the
// storage in use, the unread text is moved to the front, so a log that is
// written and trimmed forever (a device failing every poll) stays small.
// Reclaiming never changes what any read-side operation returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>

class WoutBuffer : public std::basic_stringbuf<char> {
 public:
  WoutBuffer();
  ~WoutBuffer() override;

  // The first unread character.
  const char* unreadText() const;

  // Unread characters minus one: -1 when nothing is unread.
  int32_t unreadLength() const;

  // Newlines among the first unreadLength unread characters (the last unread
  // character is never counted).
  int32_t lineCount() const;

  // Characters before the first newline or zero byte, at most unreadLength.
  int32_t firstLineLength() const;

  // Drops the first line and, unless it is the last unread character, its newline.
  void dropFirstLine();

  // Bytes of storage the buffer holds now (dropped and unread text plus spare room).
  size_t storageSize() const;

 private:
  void reclaimDropped();
};
