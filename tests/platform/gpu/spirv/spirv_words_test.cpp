// The shared reader of SPIR-V words: literal strings, whose end is a NUL byte
// that may need a word of its own, and instructions split from a header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spirv_words/spirv_words.h"

namespace {

constexpr uint32_t word(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

TEST(SpirvWords, LiteralStringsEndAtTheirNulByte) {
  struct Case {
    const char* name;
    std::vector<uint32_t> operands;  // after an opcode word; the string starts at operand 1
    std::string text;
    uint32_t next;  // the operand after the string
    size_t used;    // words the string occupies, 0 when unterminated
  } cases[] = {
      {"ThreeBytes", {7, word('a', 'b', 'c', 0), 9}, "abc", 2, 1},
      // Four bytes fill the word: the NUL is the next word.
      {"FourBytesNeedAZeroWord", {7, word('m', 'a', 'i', 'n'), 0, 9}, "main", 3, 2},
      {"Empty", {7, 0, 9}, "", 2, 1},
      // Unterminated: every byte up to the end, next is past the operands.
      {"Unterminated", {7, word('a', 'b', 'c', 'd'), word('e', 'f', 'g', 'h')}, "abcdefgh", 3, 0},
      {"StartsPastTheOperands", {7}, "", 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> words = {uint32_t(c.operands.size() + 1) << 16};
    words.insert(words.end(), c.operands.begin(), c.operands.end());
    spirv_words::Instruction inst;
    inst.wordCount = uint16_t(words.size());
    inst.words = words.data();
    uint32_t next = 0;
    EXPECT_EQ(inst.string(1, &next), c.text) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
    std::string out;
    size_t used = spirv_words::readString(words.data() + 2, words.data() + words.size(), out);
    EXPECT_EQ(out, c.text) << c.name;
    EXPECT_EQ(used, c.used) << c.name;
  }
}

TEST(SpirvWords, InstructionsAreSplitAfterTheHeader) {
  const std::vector<uint32_t> words = {spirv_words::kMagic, 0x10000, 0, 4, 0,
                                       (2u << 16) | 17u, 1,                // OpCapability Shader
                                       (3u << 16) | 14u, 0, 1};            // OpMemoryModel
  std::string error;
  ASSERT_TRUE(spirv_words::checkHeader(words.data(), words.size(), error)) << error;
  std::vector<spirv_words::Instruction> split;
  ASSERT_TRUE(spirv_words::splitInstructions(words.data(), words.size(), split, error)) << error;
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].opcode, 17);
  EXPECT_EQ(split[0].words, words.data() + 5);
  EXPECT_EQ(split[1].opcode, 14);
  EXPECT_EQ(split[1].operandCount(), 2u);

  // A word count of zero never advances: rejected, naming its word.
  std::vector<uint32_t> zero = words;
  zero[7] = 14u;
  EXPECT_FALSE(spirv_words::splitInstructions(zero.data(), zero.size(), split, error));
  EXPECT_NE(error.find("word 7"), std::string::npos) << error;
}

}  // namespace
