// CudaArray2D and PitchedBuffer: their contents, descriptors and lifecycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compute/cuda_array_2d.h"
#include "compute/pitched_buffer.h"
#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"
#include "foundation/log_stream.h"

namespace {

// unreadLength is one less than the number of characters, hence the + 1. Log lines start with a
// newline instead of ending with one, so the newest line is what follows the last newline. With no
// newline at all, npos + 1 is 0 and the whole text is returned.
std::string lastLogLine() {
  std::string text(logStream.unreadText(), static_cast<size_t>(logStream.unreadLength() + 1));
  return text.substr(text.rfind('\n') + 1);
}

TEST(PitchedBuffer, RowSizesAndDescriptors) {
  // The row size is width x channels x bytes per channel: 512 x 1 x 4 = 2048, 512 x 4 x 4 = 8192
  // and 512 x 2 x 4 = 4096.
  struct Case {
    int channels;
    size_t rowSize;
    cudaChannelFormatDesc desc;
  } cases[] = {{1, 2048, {32, 0, 0, 0, cudaChannelFormatKindFloat}},
               {4, 8192, {32, 32, 32, 32, cudaChannelFormatKindFloat}},
               {2, 4096, {32, 32, 0, 0, cudaChannelFormatKindFloat}}};
  for (const auto& c : cases) {
    PitchedBuffer buffer;
    buffer.create(Vec2i(512, 512), c.channels, 32, cudaChannelFormatKindFloat);
    EXPECT_EQ(buffer.rowSize(), c.rowSize);
    EXPECT_EQ(std::memcmp(&buffer.descriptor, &c.desc, sizeof(c.desc)), 0) << c.channels << " channels";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer.channelWidths[i], i < c.channels ? 32 : 0);
    ASSERT_NE(buffer.devicePointer, nullptr);
    // The runtime may pad rows for alignment, so only a lower limit holds for the pitch.
    EXPECT_GE(buffer.pitch, c.rowSize);
    buffer.release();
    EXPECT_EQ(buffer.devicePointer, nullptr);
  }
}

TEST(PitchedBuffer, MoreThanFourChannelsAllocateNothing) {
  // The runtime's counter is compared as well as the pointer, so an allocation that was made and
  // then lost would also show.
  int before = cuda::runtimeCounts().deviceAllocations;
  PitchedBuffer buffer;
  buffer.create(Vec2i(16, 16), 5, 32, cudaChannelFormatKindFloat);
  EXPECT_EQ(buffer.devicePointer, nullptr);
  EXPECT_EQ(cuda::runtimeCounts().deviceAllocations, before);
  buffer.release();
}

TEST(PitchedBuffer, UploadCopiesRowSizeBytesPerRowAndLeavesThePadding) {
  PitchedBuffer buffer;
  buffer.create(Vec2i(100, 3), 1, 32, cudaChannelFormatKindFloat);  // 400-byte rows, 512-byte pitch
  ASSERT_EQ(buffer.rowSize(), 400u);
  ASSERT_GT(buffer.pitch, buffer.rowSize());
  auto* bytes = static_cast<uint8_t*>(buffer.devicePointer);
  // Marks the whole allocation, padding included. With 400-byte rows and a 512-byte pitch, the
  // last 112 bytes of each row must still hold the mark after the upload.
  std::memset(bytes, 0xAB, buffer.pitch * 3);
  std::vector<float> rows(300);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i);
  buffer.upload(rows.data());
  EXPECT_EQ(lastLogLine(), std::string("err: ") + cudaGetErrorString(cudaSuccess));
  for (int y = 0; y < 3; ++y) {
    const float* row = reinterpret_cast<const float*>(bytes + y * buffer.pitch);
    // The source is packed without gaps, so row y starts at float y * 100 there but at byte y *
    // pitch in the buffer.
    for (int x = 0; x < 100; ++x) ASSERT_EQ(row[x], static_cast<float>(y * 100 + x));
    for (size_t b = 400; b < buffer.pitch; ++b) ASSERT_EQ(bytes[y * buffer.pitch + b], 0xAB) << y << "," << b;
  }
  buffer.release();
}

TEST(PitchedBuffer, UploadReportsAnEarlierError) {
  PitchedBuffer never;  // no memory: the copy fails and the line says why
  // The fields are set by hand because create would allocate. They describe a row of 4 x 1 x 4 =
  // 16 bytes, so the copy is not empty and fails for want of memory.
  never.width = 4;
  never.height = 1;
  never.channelCount = 1;
  never.bitsPerChannel = 32;
  float data[4] = {};
  never.upload(data);
  EXPECT_EQ(lastLogLine(), std::string("err: ") + cudaGetErrorString(cudaErrorInvalidValue));
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // the line read it
}

// The values follow rand() from its default state (srand(1)), four floats a
// texel, row by row, and the sequence runs on into the next array.
TEST(CudaArray2D, ContentsFollowTheUnseededRandSequence) {
  // Seeded once so that the arrays draw from the start of the sequence, and again below so that
  // the loop can replay it. The first array takes 8 x 4 x 4 = 128 values and the second takes the
  // next 24, so both must be created before the second srand, and the loop must visit them in the
  // same order.
  std::srand(1);
  CudaArray2D first, second;
  first.create(Vec2i(8, 4));
  second.create(Vec2i(3, 2));
  std::srand(1);
  for (CudaArray2D* array : {&first, &second}) {
    ASSERT_NE(array->array, nullptr);
    cudaChannelFormatDesc expected = {32, 32, 32, 32, cudaChannelFormatKindFloat};
    EXPECT_EQ(std::memcmp(&array->descriptor, &expected, sizeof(expected)), 0);
    EXPECT_TRUE(array->array->flags & cudaArraySurfaceLoadStore);
    for (int y = 0; y < array->height; ++y) {
      // Rows are stepped by rowPitch, which need not equal the width times 16 bytes.
      const float* row = reinterpret_cast<const float*>(array->array->texels() + y * array->array->rowPitch());
      for (int i = 0; i < array->width * 4; ++i) {
        // For example, a remainder of 999 gives 0.4995, the largest value possible.
        float expectedValue = static_cast<float>(std::rand() % 1000) / 2000.0f;
        ASSERT_EQ(row[i], expectedValue) << "row " << y << " float " << i;
        // A multiple of 0.0005 (the float nearest k / 2000), below 0.5.
        float k = std::round(row[i] * 2000.0f);
        EXPECT_EQ(row[i], k / 2000.0f);
        EXPECT_LT(k, 1000.0f);
      }
    }
  }
  first.release();
  second.release();
}

TEST(ComputeBuffers, ReleaseTwiceAndNeverCreatedAreHarmless) {
  cuda::RuntimeCounts before = cuda::runtimeCounts();
  CudaArray2D neverArray, array;
  PitchedBuffer neverBuffer, buffer;
  neverArray.release();
  neverBuffer.release();
  array.create(Vec2i(4, 4));
  buffer.create(Vec2i(4, 4), 4, 32, cudaChannelFormatKindFloat);
  for (int i = 0; i < 2; ++i) {
    array.release();
    buffer.release();
  }
  cuda::RuntimeCounts after = cuda::runtimeCounts();
  // Equal counts show that the first release freed everything and that the second freed nothing
  // more. The last-error check below adds that no release made a call the runtime rejected.
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(after.deviceAllocations, before.deviceAllocations);
  EXPECT_EQ(after.deviceBytes, before.deviceBytes);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
