#include "hlsl_remainder.h"

#include <cstddef>

namespace d3dc {
namespace {

constexpr uint32_t kOpSRem = 138, kOpSMod = 139, kOpFRem = 140, kOpFMod = 141;
constexpr size_t kHeaderWords = 5;

}  // namespace

void useDividendSignRemainders(std::vector<uint32_t>& spirv) {
  size_t at = kHeaderWords;
  while (at < spirv.size()) {
    const uint32_t wordCount = spirv[at] >> 16;
    const uint32_t opcode = spirv[at] & 0xFFFF;
    if (wordCount == 0) return;  // malformed; the module parser reports it
    // Both pairs have the same operands: result type, result, operand 1, operand 2.
    if (opcode == kOpFMod) spirv[at] = (wordCount << 16) | kOpFRem;
    if (opcode == kOpSMod) spirv[at] = (wordCount << 16) | kOpSRem;
    at += wordCount;
  }
}

}  // namespace d3dc
