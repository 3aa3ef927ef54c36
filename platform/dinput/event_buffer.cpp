/*
 * Holds input records in a ring of fixed capacity, oldest first, until they are dropped.
 */
#include "dinput/event_buffer.h"

#include <cassert>

namespace dinput {

void EventBuffer::setCapacity(DWORD capacity) {
  assert(capacity <= maxCapacity);
  slots_.assign(capacity, Record{});
  clear();
}

const Record& EventBuffer::at(DWORD index) const {
  assert(index < count_);
  DWORD slot = head_ + index;
  // Wraps around: capacity 4, head 3 and index 2 give 5, thus slot 1.
  if (slot >= capacity()) slot -= capacity();
  return slots_[slot];
}

void EventBuffer::push(const Record& record) {
  // When full, the new record is lost and the old ones stay.
  if (count_ == capacity()) {
    overflowed_ = true;
    return;
  }
  DWORD slot = head_ + count_;
  if (slot >= capacity()) slot -= capacity();
  slots_[slot] = record;
  ++count_;
}

void EventBuffer::dropOldest(DWORD n) {
  assert(n <= count_);
  count_ -= n;
  // An empty buffer skips the modulo, which would divide by zero at capacity 0.
  head_ = count_ == 0 ? 0 : (head_ + n) % capacity();
}

void EventBuffer::clear() {
  head_ = 0;
  count_ = 0;
  overflowed_ = false;
}

}  // namespace dinput
