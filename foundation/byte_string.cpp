/*
 * Builds, compares, hashes and splits byte strings on top of DynArray's storage. Lengths come from
 * count(), so zero bytes take part in comparison and hashing, and only stream output skips them.
 */
#include "byte_string.h"

#include <cstring>
#include <ostream>

ByteString::ByteString(const char* text) : ByteString(text, static_cast<int32_t>(std::strlen(text))) {}

ByteString::ByteString(const char* bytes, int32_t length) : DynArray<char>(length) {
  fillExactly(bytes, length);
}

bool ByteString::equals(const ByteString& other) const {
  if (count() != other.count()) return false;
  // An empty string may have null storage, so memcmp is not reached for it.
  return count() == 0 || std::memcmp(data(), other.data(), static_cast<size_t>(count())) == 0;
}

int32_t ByteString::hash() const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data());
  int32_t n = count();
  int32_t words = n / 4;
  uint32_t h = 0;
  for (int32_t i = 0; i < words; ++i) {
    const unsigned char* w = bytes + 4 * i;
    // Assembling the word from bytes gives the same hash on any byte order and needs no alignment.
    // For "abcde" the word 0x64636261 is then XORed with 0x65, giving 0x64636204.
    h ^= uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  }
  // The tail bytes are shifted by bit counts 0, 1, 2 (not byte counts), and
  // widened as signed bytes, so 0x80..0xFF set the upper bits too.
  for (int32_t j = 4 * words; j < n; ++j) {
    uint32_t widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[j])));
    h ^= widened << (j - 4 * words);
  }
  return static_cast<int32_t>(h);
}

void ByteString::setNumber(uint32_t value, int32_t width) {
  resize(width);
  for (int32_t i = width - 1; i >= 0; --i) {
    (*this)[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

DynArray<ByteString> ByteString::split(char separator, bool dropEmpty) const {
  DynArray<ByteString> pieces;
  // Starting with one piece means an empty text yields one empty piece, and "a,,b" yields "a", ""
  // and "b".
  pieces.appendDefault(1);
  for (char c : *this) {
    if (c == separator)
      pieces.appendDefault(1);
    else
      pieces[pieces.count() - 1].append(c);
  }
  if (dropEmpty) {
    int32_t i = 0;
    while (i < pieces.count()) {
      // After a removal the next piece moves into index i, so i advances only past kept pieces.
      if (pieces[i].count() == 0)
        pieces.removeAt(i);
      else
        ++i;
    }
  }
  return pieces;
}

ByteString ByteString::terminated() const {
  ByteString copy(*this);
  copy.append('\0');
  return copy;
}

std::ostream& operator<<(std::ostream& stream, const ByteString& text) {
  for (char c : text)
    if (c != '\0') stream.put(c);
  return stream;
}
