// The compiled-shader container: round trip, and rejection of damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "shader_container.h"

namespace {

using d3dc::ShaderContainer;

// Builds the valid container that the tests start from. The damage table further down reaches into
// it by position (inputs[1], constantBuffers[0].members[2], resources[3] and so on), so reordering
// or removing an entry here changes what those cases break.
ShaderContainer sampleContainer() {
  ShaderContainer c;
  d3dc::ShaderReflection& r = c.reflection;
  r.kind = d3dc::ShaderKind::Geometry;
  r.entryPoint = "GS";
  // A geometry shader needs a non-zero count and a pixel shader must not carry one; both rules
  // have a case in the inconsistent-reflection test.
  r.maxVertexCount = 4;
  // A location of -1 is the lowest accepted value, since -2 is refused below. It also makes the
  // round trip carry a negative number.
  r.inputs = {{"SV_Position", 0, 4, -1, true}, {"TEXCOORD", 1, 2, 3, false}};
  r.outputs = {{"SV_Position", 0, 4, -1, true}, {"COLOR", 0, 3, 0, false}};
  d3dc::ConstantBuffer globals;
  globals.name = "$Globals";
  globals.slot = 0;
  // The last member ends at 80 + 4 = 84, and the size is rounded up to a multiple of 16, giving
  // 96.
  globals.size = 96;
  globals.members.push_back({"screendim", 0, 16, d3dc::ScalarType::Float, 1, 4, 0, 0, false});
  globals.members.push_back({"World", 16, 64, d3dc::ScalarType::Float, 4, 4, 0, 16, true});
  globals.members.push_back({"count", 80, 4, d3dc::ScalarType::Int, 1, 1, 0, 0, false});
  d3dc::ConstantBuffer other;
  other.name = "Other";
  other.slot = 3;
  other.size = 48;
  // The 36 bytes follow HLSL array packing, where each element starts on a 16-byte boundary: 2 *
  // 16 + 4. The buffer size rounds that up to 48.
  other.members.push_back({"weights", 0, 36, d3dc::ScalarType::UInt, 1, 1, 3, 0, false});
  r.constantBuffers = {globals, other};
  // These slots sit at or near the limits. The sampler in slot 15 is valid while 16 is refused,
  // and the texture entry has a count of 2, so it covers slots 5 and 6.
  r.resources = {{"$Globals", d3dc::ResourceKind::ConstantBuffer, 0, 1},
                 {"Other", d3dc::ResourceKind::ConstantBuffer, 3, 1},
                 {"t0", d3dc::ResourceKind::Texture, 5, 2},
                 {"linearSampler", d3dc::ResourceKind::Sampler, 15, 1}};
  // A five-word SPIR-V header, beginning with the magic number, followed by one two-word
  // instruction.
  c.spirv = {0x07230203, 0x00010000, 0, 10, 0, 0x00020011, 1};
  return c;
}

// Both containers need at least one input and a first constant buffer with two members, because
// the checks below index them without testing.
void expectEqual(const ShaderContainer& a, const ShaderContainer& b) {
  // Re-serialising is the strictest comparison: every field is written.
  EXPECT_EQ(d3dc::serializeShaderContainer(a), d3dc::serializeShaderContainer(b));
  // These compare the objects directly. A field that the serializer skipped would be absent from
  // both byte strings and so compare equal above.
  EXPECT_EQ(a.spirv, b.spirv);
  // A failed ASSERT returns from this helper, not from the test that called it.
  ASSERT_EQ(a.reflection.constantBuffers.size(), b.reflection.constantBuffers.size());
  EXPECT_EQ(a.reflection.constantBuffers[0].members[1].name, b.reflection.constantBuffers[0].members[1].name);
  EXPECT_EQ(a.reflection.inputs[0].location, b.reflection.inputs[0].location);
}

TEST(ShaderContainer, RoundTripKeepsEveryField) {
  ShaderContainer original = sampleContainer();
  std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(original);
  ShaderContainer parsed;
  std::string error;
  ASSERT_TRUE(d3dc::parseShaderContainer(bytes.data(), bytes.size(), parsed, error)) << error;
  expectEqual(original, parsed);
  EXPECT_EQ(parsed.reflection.inputs[0].location, -1);
  EXPECT_EQ(parsed.reflection.resources[2].count, 2u);
  EXPECT_TRUE(parsed.reflection.constantBuffers[0].members[1].rowMajor);
}

// Copying to data() + 1 puts the container at an odd address, so the parser has to cope with
// multi-byte fields that are not aligned.
TEST(ShaderContainer, ParsesFromUnalignedMemory) {
  std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(sampleContainer());
  std::vector<uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  ShaderContainer parsed;
  std::string error;
  EXPECT_TRUE(d3dc::parseShaderContainer(shifted.data() + 1, bytes.size(), parsed, error)) << error;
}

TEST(ShaderContainer, RejectsEveryTruncation) {
  std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(sampleContainer());
  // Tries each proper prefix, from zero bytes up to one byte short of the whole container.
  for (size_t size = 0; size < bytes.size(); ++size) {
    ShaderContainer parsed;
    std::string error;
    EXPECT_FALSE(d3dc::parseShaderContainer(bytes.data(), size, parsed, error)) << size;
    EXPECT_FALSE(error.empty()) << size;
  }
  ShaderContainer parsed;
  std::string error;
  // A null pointer with a non-zero size has to be reported as an error, not read.
  EXPECT_FALSE(d3dc::parseShaderContainer(nullptr, bytes.size(), parsed, error));
}

// Flips one bit at a time: bit 13, for example, is byte 1 with mask 0x20. The checksum covers the
// bytes from offset 16 on, so damage to the header fields before it must be caught by other
// checks.
TEST(ShaderContainer, RejectsEverySingleBitFlip) {
  const std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(sampleContainer());
  ShaderContainer untouched = sampleContainer();
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    std::vector<uint8_t> damaged = bytes;
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    // The output starts out filled, so a parser that cleared or overwrote the SPIR-V before
    // failing would be noticed.
    ShaderContainer parsed = untouched;
    std::string error;
    ASSERT_FALSE(d3dc::parseShaderContainer(damaged.data(), damaged.size(), parsed, error)) << "bit " << bit;
    // A rejected parse leaves the output as it was.
    ASSERT_EQ(parsed.spirv, untouched.spirv);
  }
}

// The extra zero makes the buffer one byte longer than the container, and the parser must not
// ignore the surplus.
TEST(ShaderContainer, RejectsTrailingBytes) {
  std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(sampleContainer());
  bytes.push_back(0);
  ShaderContainer parsed;
  std::string error;
  EXPECT_FALSE(d3dc::parseShaderContainer(bytes.data(), bytes.size(), parsed, error));
}

// Inconsistent content behind a valid checksum: each case breaks one rule.
TEST(ShaderContainer, RejectsInconsistentReflection) {
  // The numbers are picked to cross a limit. Offset 94 plus the 4-byte size is 98, past the
  // 96-byte buffer; two textures from slot 127 would reach 128; four SPIR-V words are fewer than
  // its header. The lambdas capture nothing, which lets them convert to plain function pointers.
  const struct {
    const char* what;
    void (*damage)(ShaderContainer&);
  } cases[] = {
      {"five components", [](ShaderContainer& c) { c.reflection.inputs[1].components = 5; }},
      {"location below -1", [](ShaderContainer& c) { c.reflection.outputs[1].location = -2; }},
      {"member past the buffer end", [](ShaderContainer& c) { c.reflection.constantBuffers[0].members[2].offset = 94; }},
      {"buffer size not a multiple of 16", [](ShaderContainer& c) { c.reflection.constantBuffers[1].size = 40; }},
      {"constant buffer slot 14", [](ShaderContainer& c) { c.reflection.constantBuffers[1].slot = 14; }},
      {"texture array past t127", [](ShaderContainer& c) { c.reflection.resources[2].slot = 127; }},
      {"sampler slot 16", [](ShaderContainer& c) { c.reflection.resources[3].slot = 16; }},
      {"empty semantic", [](ShaderContainer& c) { c.reflection.inputs[0].semanticName.clear(); }},
      {"NUL in a name", [](ShaderContainer& c) { c.reflection.resources[2].name = std::string("t\0x", 3); }},
      {"geometry shader without maxvertexcount", [](ShaderContainer& c) { c.reflection.maxVertexCount = 0; }},
      {"maxvertexcount on a pixel shader", [](ShaderContainer& c) { c.reflection.kind = d3dc::ShaderKind::Pixel; }},
      {"not SPIR-V", [](ShaderContainer& c) { c.spirv[0] = 0x12345678; }},
      {"SPIR-V too short", [](ShaderContainer& c) { c.spirv.resize(4); }},
      {"matrix rows 0", [](ShaderContainer& c) { c.reflection.constantBuffers[0].members[1].rows = 0; }},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh sample, so exactly one rule is broken at a time.
    ShaderContainer container = sampleContainer();
    c.damage(container);
    std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(container);
    ShaderContainer parsed;
    std::string error;
    EXPECT_FALSE(d3dc::parseShaderContainer(bytes.data(), bytes.size(), parsed, error)) << c.what;
  }
}

// Little-endian CRC-32 of bytes [16, end), stored at offset 12, so that the
// fuzz cases get past the checksum and exercise the structural checks.
void repairChecksum(std::vector<uint8_t>& bytes) {
  // Shorter data has no complete header, and writing at offset 12 could run past its end.
  if (bytes.size() < 16) return;
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 16; i < bytes.size(); ++i) {
    c ^= bytes[i];
    // One step per bit, lowest bit first, which is why the polynomial appears in its reflected
    // form. The inversions before and after the loop belong to the standard CRC-32.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  c ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<uint8_t>(c >> (8 * i));
}

TEST(ShaderContainerFuzz, RandomMutationsNeverCrashAndAcceptedDataRoundTrips) {
  const std::vector<uint8_t> original = d3dc::serializeShaderContainer(sampleContainer());
  // The fixed seed repeats the same mutations on each run, so a reported iteration number can be
  // reproduced.
  std::mt19937 random(12345);
  int accepted = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::vector<uint8_t> bytes = original;
    int mutations = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < mutations; ++m) {
      size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(random()); break;
        // Keeps the first at bytes; at == 0 leaves the buffer empty.
        case 2: bytes.resize(at); break;
        case 3: bytes.insert(bytes.begin() + at, static_cast<uint8_t>(random())); break;
      }
      // Leaves the mutation loop, because the next random() % bytes.size() would divide by zero.
      if (bytes.empty()) break;
    }
    // Half the cases keep a consistent size field and checksum.
    if (iteration % 2 == 0 && bytes.size() >= 16) {
      // The total size is stored little-endian at offset 8. It lies outside the checksummed range,
      // so the order of these two repairs does not matter.
      uint32_t size = static_cast<uint32_t>(bytes.size());
      for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(size >> (8 * i));
      repairChecksum(bytes);
    }
    ShaderContainer parsed;
    std::string error;
    if (d3dc::parseShaderContainer(bytes.data(), bytes.size(), parsed, error)) {
      ++accepted;
      // Accepted data must serialise back to identical bytes, so the parser may not silently
      // ignore or normalise anything it read.
      ASSERT_EQ(d3dc::serializeShaderContainer(parsed), bytes) << "iteration " << iteration;
    } else {
      ASSERT_FALSE(error.empty());
    }
  }
  // The count goes into the test report for information; no minimum is asserted.
  RecordProperty("accepted", accepted);
}

}  // namespace
