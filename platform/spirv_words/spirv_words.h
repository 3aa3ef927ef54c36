// The words of a SPIR-V module: the header, the instructions they split into
// and the literal strings inside instructions.  The one reader of SPIR-V
// words, shared by the shader compiler and the shader executor, which index
// what they need from its instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spirv_words {

inline constexpr uint32_t kMagic = 0x07230203u;
inline constexpr size_t kHeaderWords = 5;  // magic, version, generator, id bound, schema

// One instruction: words[0] holds the opcode and the word count; operands follow.
struct Instruction {
  uint16_t opcode = 0;
  uint16_t wordCount = 0;
  const uint32_t* words = nullptr;

  uint32_t operandCount() const { return wordCount - 1u; }
  uint32_t operand(uint32_t i) const { return words[1 + i]; }
  // A literal string starting at operand i; *next receives the operand after
  // it (operandCount() when the string is not terminated).
  std::string string(uint32_t i, uint32_t* next = nullptr) const;
};

// False with a message when the words are too few for a header or do not
// start with the magic number.
bool checkHeader(const uint32_t* words, size_t wordCount, std::string& error);

// The instructions after the header, in order; false with a message naming
// the word where an instruction runs past the end (or has no words).
bool splitInstructions(const uint32_t* words, size_t wordCount, std::vector<Instruction>& instructions,
                       std::string& error);

// Reads a NUL-terminated literal string from words [begin, end): four bytes a
// word, the first in the low byte.  Returns the words it occupies, 0 when it
// is not terminated (out then holds all the bytes read).
size_t readString(const uint32_t* begin, const uint32_t* end, std::string& out);

}  // namespace spirv_words
