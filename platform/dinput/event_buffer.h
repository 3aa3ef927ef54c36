// The buffered records of one device: a fixed-capacity queue, oldest first,
// that drops input arriving while it is full and remembers that it did.
// Internal to the DirectInput stand-in.
#pragma once

#include <vector>

#include <windows.h>

namespace dinput {

// One change of one object: the data format offset (DIMOFS_X, a DIK_ code, ...),
// its value, when it happened and the input event it belongs to.
struct Record {
  DWORD offset;
  DWORD data;
  DWORD timeStamp;
  DWORD sequence;
};

class EventBuffer {
 public:
  // Largest capacity the layer accepts for DIPROP_BUFFERSIZE.
  static constexpr DWORD maxCapacity = 1u << 16;

  DWORD capacity() const { return static_cast<DWORD>(slots_.size()); }
  // Sets the capacity (at most maxCapacity) and empties the buffer.
  void setCapacity(DWORD capacity);

  DWORD size() const { return count_; }
  // The index-th oldest record; index < size().
  const Record& at(DWORD index) const;

  // Appends a record, or drops it and notes the overflow when the buffer is full.
  void push(const Record& record);
  // Removes the n oldest records; n <= size().
  void dropOldest(DWORD n);

  bool overflowed() const { return overflowed_; }
  void clearOverflow() { overflowed_ = false; }
  // Empties the buffer and forgets an overflow.
  void clear();

 private:
  std::vector<Record> slots_;
  DWORD head_ = 0;  // slot of the oldest record
  DWORD count_ = 0;
  bool overflowed_ = false;
};

}  // namespace dinput
