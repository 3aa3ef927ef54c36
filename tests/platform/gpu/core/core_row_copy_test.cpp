// The bulk row operations against one thread doing the same byte by byte, on
// blocks below and above the parallel and streaming thresholds, with odd widths,
// pitches and start offsets (sub-rectangles of larger buffers): every byte in
// the rows must match, and every byte between and around them must be untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/core/row_copy.h"
#include "gpu/core/worker_pool.h"

namespace {

constexpr uint8_t kUntouched = 0xA5;

struct Block {
  size_t width;      // texels per row
  size_t rows;
  size_t dstPitch;   // bytes; at least the row
  size_t srcPitch;
  size_t dstOffset;  // bytes before the first row, to start off any alignment
  size_t srcOffset;
};

// The cases, for texelBytes 4 (widths below are in texels of that size; copies
// use width * texelBytes bytes per row).
const Block kBlocks[] = {
    {1, 1, 4, 4, 0, 0},                      // one texel
    {5, 3, 23, 29, 1, 3},                    // odd pitches and offsets, tiny
    {13, 7, 13 * 4, 13 * 4, 2, 0},           // packed rows, unaligned destination
    {1000, 40, 4099, 4001, 7, 5},            // below the thresholds
    {1280, 200, 1280 * 4 + 12, 1280 * 4, 3, 0},  // just below them, many rows
    {1283, 230, 1283 * 4 + 52, 1290 * 4, 9, 4},  // above them, odd width
    {300000, 1, 1200001, 1200003, 1, 2},     // one long row: split along the row
    {1280, 720, 1280 * 4, 1280 * 4, 0, 0},   // the back buffer
};
static_assert(1280 * 4 * 200 < gpu::kParallelRowBytes && 1280 * 4 * 200 < gpu::kStreamingRowBytes &&
                  1283 * 4 * 230 >= gpu::kParallelRowBytes && 1283 * 4 * 230 >= gpu::kStreamingRowBytes &&
                  300000 * 4 >= gpu::kParallelRowBytes,
              "the table's blocks lie on both sides of the thresholds");

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return v;
}

size_t spanOf(size_t pitch, size_t rowBytes, size_t rows) { return pitch * (rows - 1) + rowBytes; }

// Runs op on a fresh destination and expect on another, then compares them whole.
template <class Op, class Expected>
void compareWithReference(const Block& b, size_t rowBytes, Op op, Expected expected) {
  const size_t dstBytes = b.dstOffset + spanOf(b.dstPitch, rowBytes, b.rows) + 64;
  const std::vector<uint8_t> src = pattern(b.srcOffset + spanOf(b.srcPitch, rowBytes, b.rows), 7);
  std::vector<uint8_t> got(dstBytes, kUntouched), want(dstBytes, kUntouched);
  op(got.data() + b.dstOffset, src.data() + b.srcOffset);
  for (size_t y = 0; y < b.rows; ++y)
    expected(want.data() + b.dstOffset + y * b.dstPitch, src.data() + b.srcOffset + y * b.srcPitch);
  for (size_t i = 0; i < dstBytes; ++i)
    ASSERT_EQ(got[i], want[i]) << "byte " << i << " (row " << (i - b.dstOffset) / b.dstPitch << ")";
}

class RowCopy : public ::testing::TestWithParam<gpu::Stores> {};

TEST_P(RowCopy, CopyMatchesOneThread) {
  for (const Block& b : kBlocks) {
    SCOPED_TRACE(::testing::Message() << b.width << " x " << b.rows << " pitches " << b.dstPitch << "/" << b.srcPitch);
    const size_t rowBytes = b.width * 4;
    if (b.dstPitch < rowBytes || b.srcPitch < rowBytes) continue;
    compareWithReference(
        b, rowBytes,
        [&](uint8_t* d, const uint8_t* s) { gpu::copyRows(d, b.dstPitch, s, b.srcPitch, rowBytes, b.rows, GetParam()); },
        [&](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, rowBytes); });
  }
}

TEST_P(RowCopy, RedBlueSwapMatchesOneThread) {
  for (const Block& b : kBlocks) {
    SCOPED_TRACE(::testing::Message() << b.width << " x " << b.rows << " pitches " << b.dstPitch << "/" << b.srcPitch);
    const size_t rowBytes = b.width * 4;
    if (b.dstPitch < rowBytes || b.srcPitch < rowBytes) continue;
    compareWithReference(
        b, rowBytes,
        [&](uint8_t* d, const uint8_t* s) {
          gpu::copyRowsSwappingRedBlue(d, b.dstPitch, s, b.srcPitch, b.width, b.rows, GetParam());
        },
        [&](uint8_t* d, const uint8_t* s) {
          for (size_t x = 0; x < b.width; ++x) {
            d[4 * x + 0] = s[4 * x + 2];
            d[4 * x + 1] = s[4 * x + 1];
            d[4 * x + 2] = s[4 * x + 0];
            d[4 * x + 3] = s[4 * x + 3];
          }
        });
  }
}

// Every texel size a format has (1, 4, 8, 16 bytes), and sizes that do not tile
// 16 bytes (3, 12), which take the one-texel-at-a-time path.
TEST_P(RowCopy, FillMatchesOneThreadForEveryTexelSize) {
  for (size_t texelBytes : {1, 2, 3, 4, 8, 12, 16}) {
    const std::vector<uint8_t> texel = pattern(texelBytes, uint32_t(texelBytes));
    for (const Block& b : kBlocks) {
      SCOPED_TRACE(::testing::Message() << texelBytes << "-byte texels, " << b.width << " x " << b.rows);
      const size_t width = b.width * 4 / texelBytes;  // about the same bytes per row as the copies
      const size_t rowBytes = width * texelBytes;
      if (width == 0) continue;
      const Block block{width, b.rows, std::max(b.dstPitch, rowBytes), b.srcPitch, b.dstOffset, 0};
      compareWithReference(
          block, rowBytes,
          [&](uint8_t* d, const uint8_t*) {
            gpu::fillRows(d, block.dstPitch, width, b.rows, texel.data(), texelBytes, GetParam());
          },
          [&](uint8_t* d, const uint8_t*) {
            for (size_t x = 0; x < width; ++x) std::memcpy(d + x * texelBytes, texel.data(), texelBytes);
          });
    }
  }
}

TEST_P(RowCopy, EmptyBlocksWriteNothing) {
  uint8_t dst[64], src[64] = {1};
  std::memset(dst, kUntouched, sizeof dst);
  const uint8_t texel[4] = {1, 2, 3, 4};
  gpu::copyRows(dst, 16, src, 16, 0, 4, GetParam());
  gpu::copyRows(dst, 16, src, 16, 16, 0, GetParam());
  gpu::copyRowsSwappingRedBlue(dst, 16, src, 16, 0, 4, GetParam());
  gpu::fillRows(dst, 16, 4, 0, texel, 4, GetParam());
  gpu::fillRows(dst, 16, 4, 4, texel, 0, GetParam());
  gpu::fillRows(dst, 16, 4, 4, texel, 17, GetParam());
  for (uint8_t b : dst) EXPECT_EQ(b, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Stores, RowCopy, ::testing::Values(gpu::Stores::Cached, gpu::Stores::Streaming),
                         [](const auto& info) { return info.param == gpu::Stores::Cached ? "Cached" : "Streaming"; });

// The same large copy gives the same bytes from inside a pool task, where the
// pool runs it inline on one thread.
TEST(RowCopyInsideTask, RunsInlineAndMatches) {
  const size_t rowBytes = 5120, rows = 400;
  const std::vector<uint8_t> src = pattern(rowBytes * rows, 3);
  std::vector<uint8_t> dst(rowBytes * rows);
  gpu::WorkerPool::instance().parallelFor(1, [&](int) {
    gpu::copyRows(dst.data(), rowBytes, src.data(), rowBytes, rowBytes, rows, gpu::Stores::Streaming);
  });
  EXPECT_EQ(dst, src);
}

}  // namespace
