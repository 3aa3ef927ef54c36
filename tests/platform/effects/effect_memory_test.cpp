// The effect loader's memory stays within a small multiple of the image: a
// table count that the remaining bytes cannot hold is refused before anything
// is allocated for it, and a genuinely large effect takes memory in proportion.
// Allocation is measured by replacing the global operator new of this test
// program (its own executable, so no other test runs under the hook).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "effects/effect_format.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};
constexpr size_t kHeader = 16;  // keeps the block aligned for any type

void* allocate(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  size_t live = liveBytes += size;
  size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return block + kHeader;
}

void release(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  liveBytes -= size;
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

// The most the parse allocated at once beyond what was live before it.
size_t peakWhileParsing(const std::vector<uint8_t>& image, bool& parsed, std::string& error) {
  fx::EffectData effect;
  size_t before = liveBytes.load();
  peakBytes = before;
  parsed = fx::parseEffect(image.data(), image.size(), effect, error);
  return peakBytes.load() - before;
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

// Fixes the size and checksum words after a body has been written by hand.
void seal(std::vector<uint8_t>& image) {
  put32(image, 8, static_cast<uint32_t>(image.size()));
  uint32_t h = 2166136261u;
  for (size_t i = 16; i < image.size(); ++i) h = (h ^ image[i]) * 16777619u;
  put32(image, 12, h);
}

// A well-formed header, the tables before `table` empty, then that table's
// count one more than the bytes after it hold at recordSize each, and zeros
// to the end.
std::vector<uint8_t> inflatedImage(int table, size_t recordSize, size_t size) {
  std::vector<uint8_t> image = fx::serializeEffect(fx::EffectData{});  // header and four zero counts
  image.resize(size, 0);
  size_t at = 16 + 4 * size_t(table);
  if (table == 4) {  // the pass count of one technique (empty name)
    put32(image, 16 + 12, 1);
    at = 16 + 16 + 4;
  }
  put32(image, at, static_cast<uint32_t>((size - at - 4) / recordSize + 1));
  seal(image);
  return image;
}

// The smallest records (FORMAT.md): a shader of one byte, a rasterizer state,
// a variable, a technique without passes, a pass.
TEST(EffectMemory, CountsTheBytesCannotHoldAreRefusedBeforeAllocating) {
  const size_t size = 8u << 20;
  const struct {
    int table;
    size_t recordSize;
    const char* says;
  } cases[] = {{0, 8, "shader count"},
               {1, 48, "state count"},
               {2, 32, "variable count"},
               {3, 8, "technique count"},
               {4, 56, "pass count"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> image = inflatedImage(c.table, c.recordSize, size);
    bool parsed = true;
    std::string error;
    size_t peak = peakWhileParsing(image, parsed, error);
    EXPECT_FALSE(parsed) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_LT(peak, size / 64) << c.says << ": " << peak << " bytes allocated for a " << size << "-byte image";
  }
}

// An effect that really holds many records: the tables take a bounded multiple
// of the bytes that hold them.
TEST(EffectMemory, LargeEffectsTakeMemoryInProportionToTheirSize) {
  fx::EffectData states;
  fx::StateObject rasterizer;  // the smallest state record
  rasterizer.kind = fx::StateKind::Rasterizer;
  states.states.assign(40000, rasterizer);
  fx::EffectData techniques;
  techniques.techniques.assign(40000, fx::Technique{});  // the smallest record of all
  fx::EffectData passes;
  passes.techniques.resize(1);
  passes.techniques[0].passes.assign(40000, fx::Pass{});
  for (const fx::EffectData* effect : {&states, &techniques, &passes}) {
    std::vector<uint8_t> image = fx::serializeEffect(*effect);
    bool parsed = false;
    std::string error;
    size_t peak = peakWhileParsing(image, parsed, error);
    EXPECT_TRUE(parsed) << error;
    EXPECT_LT(peak, 12 * image.size()) << peak << " bytes for a " << image.size() << "-byte image";
  }
}

}  // namespace
