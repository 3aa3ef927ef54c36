// ByteString: a DynArray of 8-bit characters. It stores no terminating zero;
// its length is its count, and a zero byte inside is an ordinary character.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dyn_array.h"

class ByteString : public DynArray<char> {
 public:
  // Empty, with storage for 4 characters.
  ByteString() = default;

  // The bytes of a zero-terminated string, without the terminator; count and
  // capacity both equal its length (an empty text has no storage).
  ByteString(const char* text);  // NOLINT: converting on purpose, callers pass literals

  // The first length bytes at bytes; count and capacity both equal length.
  ByteString(const char* bytes, int32_t length);

  // True when both hold the same bytes.
  bool equals(const ByteString& other) const;

  // XOR of the little-endian 32-bit words, then of the remaining (at most three)
  // bytes, each widened as a signed byte and shifted left by 0, 1 or 2 bits.
  int32_t hash() const;

  // Becomes exactly width decimal digits of value, zero-padded on the left;
  // digits beyond width are lost (60 at width 4 gives 0060, 12345 gives 2345).
  void setNumber(uint32_t value, int32_t width);

  // The pieces between separators (k separators give k + 1 pieces); with
  // dropEmpty, empty pieces are left out.
  DynArray<ByteString> split(char separator, bool dropEmpty) const;

  // A copy with one zero byte appended, for calls that expect a C string.
  ByteString terminated() const;
};

// Writes every byte except zero bytes, in order.
std::ostream& operator<<(std::ostream& stream, const ByteString& text);
