// The compute layer beside Direct3D: the device binding and CudaSharedTexture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "compute/cuda_array_2d.h"
#include "compute/interop/cuda_device.h"
#include "compute/interop/cuda_shared_texture.h"
#include "compute/kernel_launch.h"
#include "compute/texture_binding.h"
#include "cuda/runtime_counts.h"
#include "d3d11/interop.h"
#include "foundation/log_stream.h"
#include "gpu/core/image.h"

namespace {

// The log lines written since mark.
std::vector<std::string> linesSince(size_t mark) {
  // The length is computed as in logMark(), so a mark is a valid index into this copy as long as
  // the unread text has not been consumed in between.
  std::string text(logStream.unreadText(), static_cast<size_t>(logStream.unreadLength() + 1));
  std::vector<std::string> lines;
  // A log line begins with its newline, so a line is the text between one newline and the next, or
  // the end. "\nsetDev: 0\nsetDev: 1" gives two entries.
  size_t at = text.find('\n', mark);
  while (at != std::string::npos) {
    size_t next = text.find('\n', at + 1);
    lines.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return lines;
}

size_t logMark() { return static_cast<size_t>(logStream.unreadLength() + 1); }

struct WithDevice : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &appWindow.device, nullptr, &appWindow.context),
              S_OK);
    cudaGetLastError();
  }
  // appWindow is shared by the whole program, so its pointers are nulled after release and no
  // later test sees a dead device.
  void TearDown() override {
    appWindow.context->Release();
    appWindow.device->Release();
    appWindow.context = nullptr;
    appWindow.device = nullptr;
    cudaGetLastError();
  }
};

TEST_F(WithDevice, InitCudaDeviceLogsTheBindingResult) {
  size_t mark = logMark();
  initCudaDevice();
  ID3D11Device* device = appWindow.device;
  // Without a device the second call has to log an error code. The pointer is put back before the
  // first ASSERT, because an early return would leave TearDown with null.
  appWindow.device = nullptr;
  initCudaDevice();
  appWindow.device = device;
  auto lines = linesSince(mark);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "setDev: 0");
  EXPECT_EQ(lines[1], "setDev: " + std::to_string(cudaErrorInvalidValue));
}

// A 1280 x 720 shared texture: its log lines, its 20480-byte rows, and a copy of
// what a kernel wrote in the buffer into the texture's own texels.
TEST_F(WithDevice, SharedTextureReceivesTheBuffer) {
  cuda::RuntimeCounts before = cuda::runtimeCounts();
  size_t mark = logMark();
  CudaSharedTexture shared;
  shared.create(Vec2i(1280, 720));
  auto lines = linesSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string("cdx: 0") + cudaGetErrorString(cudaSuccess));
  // The address differs from run to run, so only the start of the line is compared; rfind with
  // position 0 matches nowhere else.
  EXPECT_EQ(lines[1].rfind("resource: 0x", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "cdx: 0");
  ASSERT_NE(shared.resource, nullptr);
  ASSERT_NE(shared.devicePointer, nullptr);
  // 1280 texels of 16 bytes make 20480; the allocator may pad the pitch beyond that.
  EXPECT_GE(shared.pitch, 20480u);
  EXPECT_EQ(shared.mappedArray, nullptr);

  initTextureBindTables();
  CudaArray2D source;
  source.create(Vec2i(512, 512));
  ASSERT_EQ(bindTextureToArray(0, source.array, source.descriptor), cudaSuccess);
  ASSERT_EQ(launchKernelCopy(shared.devicePointer, shared.width, shared.height, shared.pitch), cudaSuccess);
  shared.copyToTexture();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  gpu::Image* image = d3d11::imageOfTexture(shared.renderTexture.texture);
  ASSERT_NE(image, nullptr);
  // Image and buffer may have different pitches, so rows are compared one at a time, without their
  // padding.
  for (int y = 0; y < 720; ++y)
    ASSERT_EQ(std::memcmp(image->data() + y * image->rowPitch(),
                          static_cast<uint8_t*>(shared.devicePointer) + y * shared.pitch, 20480),
              0)
        << "row " << y;
  // The copy must leave nothing mapped once it returns.
  EXPECT_EQ(cuda::runtimeCounts().mappedResources, 0);

  // The second release finds everything already cleared and must not free anything twice; the
  // counts below would show it.
  shared.release();
  shared.release();
  // The source array has to go before the counts are read, or arrays would be one above the
  // starting value.
  source.release();
  EXPECT_EQ(shared.resource, nullptr);
  EXPECT_EQ(shared.devicePointer, nullptr);
  EXPECT_EQ(shared.renderTexture.texture, nullptr);
  cuda::RuntimeCounts after = cuda::runtimeCounts();
  EXPECT_EQ(after.graphicsResources, before.graphicsResources);
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(after.deviceAllocations, before.deviceAllocations);
}

// When the texture cannot be created, registration fails: the first line shows the
// code and its message, and every later operation is a harmless error.
TEST_F(WithDevice, FailedRegistrationIsLoggedAndHarmless) {
  size_t mark = logMark();
  CudaSharedTexture shared;
  shared.create(Vec2i(0, 0));
  auto lines = linesSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  std::string expected = "cdx: " + std::to_string(cudaErrorInvalidValue) + cudaGetErrorString(cudaErrorInvalidValue);
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[2], "cdx: " + std::to_string(cudaErrorInvalidValue));
  EXPECT_EQ(shared.resource, nullptr);
  // With no registered resource the copy fails with a runtime error instead of crashing. The check
  // on the next line also clears that error, ahead of the two releases.
  shared.copyToTexture();
  EXPECT_NE(cudaGetLastError(), cudaSuccess);
  shared.release();
  shared.release();
}

TEST(CudaSharedTexture, ReleaseOfANeverCreatedObjectDoesNothing) {
  CudaSharedTexture shared;
  shared.release();
  EXPECT_EQ(shared.resource, nullptr);
  // This test has no fixture to clear the error first, so it relies on earlier tests leaving none
  // pending, as WithDevice does in its TearDown.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
