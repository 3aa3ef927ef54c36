// Scene set-up and teardown: the start data of the CUDA path, the stripe buffers,
// and a teardown that leaves nothing registered or allocated; the window on the
// test's video driver and a present that leaves the back buffer as drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/app_window.h"
#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"
#include "program_environment.h"

namespace {

// Works by replay: setUp draws its values after srand(1), and the second srand(1) lets the test
// draw the same sequence again. An extra rand call in setUp before or between the three fills
// would shift the later values and fail the test.
TEST(SceneSetUp, FillsTheArraysFromRandInTheOrderABC) {
  std::srand(1);  // the generator's state at program start, when nothing is seeded
  Scene scene;
  scene.setUp();
  std::srand(1);
  // The list order is part of the check, because the sequence runs on from one array to the next
  // without a new seed.
  for (const CudaArray2D* array : {&scene.arrayA, &scene.arrayB, &scene.arrayC}) {
    ASSERT_NE(array->array, nullptr);
    const Picture picture = pictureOfArray(array->array);
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 512);
    int wrong = 0;
    for (float value : picture.texels) {
      // The expression gives 0 to 0.4995 in steps of 0.0005: a draw of 1383 leaves 383 and so
      // 0.1915. The comparison is exact, so setUp has to reach the same float.
      const float expected = float(std::rand() % 1000) / 2000.0f;
      if (value != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << (array == &scene.arrayA ? "arrayA" : array == &scene.arrayB ? "arrayB" : "arrayC");
  }
  scene.tearDown();
}

// One row of the stripe test; the member pointer lets a single loop check both buffers of the same
// scene.
struct StripeCase {
  const char* name;
  PitchedBuffer Scene::*buffer;
  int channels;
  int stripeWidth;
};

TEST(SceneSetUp, StripeBuffersHoldVerticalStripes) {
  Scene scene;
  scene.setUp();
  const StripeCase cases[] = {{"stripeBuffer1", &Scene::stripeBuffer1, 1, 64},
                              {"stripeBuffer4", &Scene::stripeBuffer4, 4, 16}};
  for (const StripeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PitchedBuffer& buffer = scene.*c.buffer;
    ASSERT_NE(buffer.devicePointer, nullptr);
    ASSERT_EQ(buffer.channelCount, c.channels);
    int wrong = 0;
    for (int y = 0; y < 512; ++y) {
      // The pitch counts bytes, so the row offset is added to a byte pointer before the cast to
      // float. The row is read through a plain pointer, which needs device memory that the CPU can
      // address.
      const float* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(buffer.devicePointer) + y * buffer.pitch);
      // With stripes 16 wide, x 0 to 15 expects 0, x 16 to 31 expects 1, and so on, the same in
      // each channel. The counter rises on mismatches alone, and just the first three are printed.
      for (int x = 0; x < 512; ++x)
        for (int ch = 0; ch < c.channels; ++ch)
          if (row[x * c.channels + ch] != ((x / c.stripeWidth) % 2 ? 1.0f : 0.0f) && ++wrong <= 3)
            ADD_FAILURE() << "(" << x << ", " << y << ")[" << ch << "] = " << row[x * c.channels + ch];
    }
    EXPECT_EQ(wrong, 0);
  }
  scene.tearDown();
}

TEST(SceneTearDown, LeavesNothingRegisteredOrAllocatedAndMayRunTwice) {
  // Counts are compared with this baseline, so objects that exist before the scene do not disturb
  // the test.
  const cuda::RuntimeCounts before = cuda::runtimeCounts();
  Scene scene;
  scene.setUp();
  const cuda::RuntimeCounts during = cuda::runtimeCounts();
  EXPECT_EQ(during.graphicsResources, before.graphicsResources + 2) << "displayShared and workShared";
  EXPECT_EQ(during.arrays, before.arrays + 3) << "arrayA, arrayB, arrayC";
  EXPECT_EQ(during.deviceAllocations, before.deviceAllocations + 5) << "three pitched buffers, two shared buffers";

  scene.tearDown();
  const cuda::RuntimeCounts after = cuda::runtimeCounts();
  EXPECT_EQ(after.graphicsResources, before.graphicsResources);
  EXPECT_EQ(after.mappedResources, before.mappedResources);
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(after.deviceAllocations, before.deviceAllocations);
  EXPECT_EQ(after.deviceBytes, before.deviceBytes);
  for (const RenderTexture* t : {&scene.gridTexture, &scene.pingTexture, &scene.pongTexture,
                                 &scene.displayShared.renderTexture, &scene.workShared.renderTexture}) {
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->shaderResourceView, nullptr);
    EXPECT_EQ(t->renderTargetView, nullptr);
  }
  scene.tearDown();  // on an empty scene: nothing happens
  EXPECT_EQ(cuda::runtimeCounts().arrays, before.arrays);
}

TEST(ProgramWindow, ExistsOnTheTestDriverAndPresentLeavesTheBackBufferAsDrawn) {
  // The window is a global that this test does not open, so it must exist before the test runs.
  ASSERT_NE(appWindow.window, nullptr);
  ASSERT_NE(appWindow.swapChain, nullptr);
  appWindow.bindBackBuffer();
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  appWindow.context->ClearRenderTargetView(appWindow.renderTargetView, colour);
  // Read back before the present, so that the later comparison shows a present that clears or
  // changes the buffer.
  const Picture drawn = pictureOfTexture(appWindow.backBuffer);
  UINT presentsBefore = 0, presentsAfter = 0;
  appWindow.swapChain->GetLastPresentCount(&presentsBefore);
  appWindow.present();
  appWindow.swapChain->GetLastPresentCount(&presentsAfter);
  EXPECT_EQ(presentsAfter, presentsBefore + 1);
  EXPECT_EQ(pictureOfTexture(appWindow.backBuffer), drawn);
  EXPECT_EQ(drawn.width, 1280);
  EXPECT_EQ(drawn.height, 720);
}

}  // namespace
