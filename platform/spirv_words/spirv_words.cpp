/*
 * Reads a SPIR-V module as 32-bit words: checks the header, cuts the rest into instructions and
 * decodes strings packed into operands. Run checkHeader first, since splitInstructions skips the
 * header unread and reports success for a module too short to have one. The instructions point
 * into the caller's words, so that buffer must outlive them.
 */
#include "spirv_words.h"

namespace spirv_words {

// Returns the words used, counting the one with the terminator, or 0 if none comes before end.
// "main" fills one word, so its null needs a second and the result is 2.
size_t readString(const uint32_t* begin, const uint32_t* end, std::string& out) {
  out.clear();
  for (const uint32_t* word = begin; word < end; ++word) {
    for (int byte = 0; byte < 4; ++byte) {
      char c = static_cast<char>((*word >> (8 * byte)) & 0xFF);
      if (c == '\0') return static_cast<size_t>(word - begin) + 1;
      out.push_back(c);
    }
  }
  return 0;
}

std::string Instruction::string(uint32_t i, uint32_t* next) const {
  std::string text;
  if (i >= operandCount()) {
    if (next) *next = i;
    return text;
  }
  // The + 1 steps over the leading word, which holds the length and opcode.
  size_t used = readString(words + 1 + i, words + wordCount, text);
  // An unterminated string uses up all remaining operands.
  if (next) *next = used ? i + static_cast<uint32_t>(used) : operandCount();
  return text;
}

bool checkHeader(const uint32_t* words, size_t wordCount, std::string& error) {
  if (!words || wordCount < kHeaderWords) {
    error = "SPIR-V module is shorter than its header";
    return false;
  }
  if (words[0] != kMagic) {
    error = "not a SPIR-V module (bad magic number)";
    return false;
  }
  return true;
}

bool splitInstructions(const uint32_t* words, size_t wordCount, std::vector<Instruction>& instructions,
                       std::string& error) {
  instructions.clear();
  size_t at = kHeaderWords;
  while (at < wordCount) {
    uint32_t count = words[at] >> 16;
    // A zero length would never advance the loop. Comparing with the words left, rather than
    // adding count to at, cannot overflow.
    if (count == 0 || count > wordCount - at) {
      error = "SPIR-V instruction at word " + std::to_string(at) + " runs past the end of the module";
      return false;
    }
    Instruction inst;
    inst.opcode = static_cast<uint16_t>(words[at] & 0xFFFF);
    inst.wordCount = static_cast<uint16_t>(count);
    inst.words = words + at;
    instructions.push_back(inst);
    at += count;
  }
  return true;
}

}  // namespace spirv_words
