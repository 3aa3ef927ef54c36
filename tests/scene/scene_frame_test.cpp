// The frame on both compute paths against a plain reference filter, and what the
// keys do: seeding on the first frame or with Enter, Space choosing the path and
// the picture in the same frame, each path going on where it stopped; the marker
// and the text over the picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dinput.h>

#include "app/app_window.h"
#include "program_environment.h"
#include "input/keyboard_device.h"
#include "reference_filter.h"
#include "render/text_overlay.h"

namespace {

constexpr int kStepsPerFrame = 200;
// Both paths fetch through the texture unit with weights of exactly 1/4 (8-bit
// fractions of 0.5), so they differ from the reference only by the order of
// float additions: a few roundings of values below 1 per step (each at most
// 6e-8), and the averaging does not amplify earlier ones.
float tolerance(int steps) { return 2.5e-7f * float(steps); }
// The back buffer holds 8 bits per channel: rounding, plus a weight that lands
// on the other side of a 1/256 step where interpolated coordinates differ.
constexpr float kDisplayTolerance = 1.0f / 255.0f;

Picture backBuffer() { return pictureOfTexture(appWindow.backBuffer); }

// What the window shows at pixel (x, y) on each path.  The pixel-shader path
// stretches pongTexture over the window with clamped addressing at the pixel
// centres; the CUDA path resamples arrayA at (x / 1280, y / 720) with wrapping
// into displayShared, which is then drawn texel for pixel.
void pixelShaderPicture(const Picture& pong, int x, int y, float rgba[4]) {
  referenceSample(pong, (float(x) + 0.5f) / 1280.0f, (float(y) + 0.5f) / 720.0f, Addressing::Clamp, rgba);
}
void cudaPicture(const Picture& arrayA, int x, int y, float rgba[4]) {
  referenceSample(arrayA, float(x) / 1280.0f, float(y) / 720.0f, Addressing::Wrap, rgba);
}

// Pixels away from the marker and the frame-rate digits, corners included (the
// two paths address past the edges differently: clamp and wrap).
struct WindowPixel {
  int x, y;
};
constexpr WindowPixel kProbes[] = {{0, 0}, {1279, 719}, {0, 719}, {1279, 300}, {100, 500}, {1000, 200}, {639, 700}};

// The largest difference, over the probes' colour channels, between the window
// and the given picture function.
template <class PictureAt>
float largestDisplayDifference(const Picture& window, const Picture& source, PictureAt pictureAt) {
  float largest = 0;
  for (const WindowPixel& p : kProbes) {
    float expected[4];
    pictureAt(source, p.x, p.y, expected);
    for (int c = 0; c < 3; ++c) largest = std::fmax(largest, std::fabs(window.at(p.x, p.y)[c] - expected[c]));
  }
  return largest;
}

bool isRed(const Picture& window, int x, int y) {
  const float* p = window.at(x, y);
  return p[0] > 0.99f && p[1] < 0.01f && p[2] < 0.01f;
}

// The L-shaped marker: one unit (50 pixels) up and one to the right of the
// window's centre (640, 360), y pointing up.  A line along a pixel border lights
// the pixels on one side of it, so either neighbour counts.
void expectMarker(const Picture& window, const std::string& when) {
  for (int y : {312, 325, 340, 355}) EXPECT_TRUE(isRed(window, 639, y) || isRed(window, 640, y)) << when << ", y " << y;
  for (int x : {642, 655, 670, 688}) EXPECT_TRUE(isRed(window, x, 359) || isRed(window, x, 360)) << when << ", x " << x;
  EXPECT_FALSE(isRed(window, 665, 335)) << when << ": inside the L";
  EXPECT_FALSE(isRed(window, 639, 250)) << when << ": above the marker";
  EXPECT_FALSE(isRed(window, 750, 360)) << when << ": right of the marker";
}

Picture gridPicture(Scene& scene) { return pictureOfTexture(scene.gridTexture.texture); }
Picture zeroPicture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.texels.assign(size_t(width) * height * 4, 0.0f);
  return p;
}

TEST_F(SceneTest, BothPathsComputeTheReferenceFilterFromTheSameStart) {
  const Picture start = pictureOfArray(scene.arrayA.array);
  ASSERT_EQ(start.width, 512);
  const Picture after199 = referenceFilter(start, kStepsPerFrame - 1);
  const Picture after200 = referenceFilter(after199, 1);
  ASSERT_GT(largestDifference(start, after200), 0.01f) << "the filter should change the pseudo-random start";

  // The pixel-shader path from the CUDA path's start data: no seeding after the first frame.
  loadTexture(scene.pingTexture.texture, start);
  frameCounter = 1;
  runFrame({.space = false});
  const Picture ping = pictureOfTexture(scene.pingTexture.texture);
  const Picture pong = pictureOfTexture(scene.pongTexture.texture);
  EXPECT_LE(largestDifference(ping, after200), tolerance(200)) << "pingTexture: the state after 200 passes";
  EXPECT_LE(largestDifference(pong, after199), tolerance(199)) << "pongTexture: the state after 199 passes";
  EXPECT_EQ(pictureOfArray(scene.arrayA.array), start) << "the pixel-shader path leaves the CUDA arrays alone";

  runFrame({.space = true});
  const Picture arrayA = pictureOfArray(scene.arrayA.array);
  const Picture arrayB = pictureOfArray(scene.arrayB.array);
  EXPECT_LE(largestDifference(arrayA, after200), tolerance(200)) << "arrayA: the state after 200 launches";
  EXPECT_LE(largestDifference(arrayB, after199), tolerance(199)) << "arrayB: the state after 199 launches";
  EXPECT_LE(largestDifference(arrayA, ping), 2 * tolerance(200)) << "the two paths agree";
  EXPECT_EQ(pictureOfTexture(scene.pingTexture.texture), ping) << "the CUDA path leaves the render textures alone";
}

TEST_F(SceneTest, FirstFrameWithoutSpaceSeedsThePixelShaderPathFromTheGrid) {
  const Picture grid = gridPicture(scene);
  ASSERT_EQ(grid.width, 512) << "Media/Grid.png, 512 x 512";
  runFrame({.space = false});
  const Picture after199 = referenceFilter(grid, kStepsPerFrame - 1);
  EXPECT_LE(largestDifference(pictureOfTexture(scene.pongTexture.texture), after199), tolerance(199));
  EXPECT_LE(largestDifference(pictureOfTexture(scene.pingTexture.texture), referenceFilter(after199, 1)),
            tolerance(200));
}

TEST_F(SceneTest, FirstFrameWithSpaceSeedsOnlyTheCudaPath) {
  const Picture startA = pictureOfArray(scene.arrayA.array);
  runFrame({.space = true});
  const Picture zero = zeroPicture(512, 512);
  EXPECT_EQ(pictureOfTexture(scene.pingTexture.texture), zero) << "pingTexture is not seeded";
  EXPECT_LE(largestDifference(pictureOfArray(scene.arrayA.array), referenceFilter(startA, kStepsPerFrame)),
            tolerance(200));

  // The CUDA seeding: copyBuffer receives stripeBuffer4 (vertical stripes 16
  // texels wide) through the 2 x 2 average, so columns where stripes meet hold
  // 0.5; column 0 meets column 511 (a stripe of ones) through the wrap.
  const Picture copy = pictureOfPitched(scene.copyBuffer.devicePointer, scene.copyBuffer.pitch, 512, 512);
  ASSERT_EQ(copy.width, 512);
  int wrong = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const float expected = 0.5f * float((((x + 511) % 512) / 16) % 2 + (x / 16) % 2);
      for (int c = 0; c < 4; ++c)
        if (copy.at(x, y)[c] != expected && ++wrong <= 5)
          ADD_FAILURE() << "copyBuffer (" << x << ", " << y << ")[" << c << "] = " << copy.at(x, y)[c] << ", expected "
                        << expected;
    }
  EXPECT_EQ(wrong, 0);

  // Until Enter seeds it, the pixel-shader path iterates on the textures' zeros.
  runFrame({.space = false});
  EXPECT_EQ(pictureOfTexture(scene.pongTexture.texture), zero);
  runFrame({.space = false, .enter = true});
  EXPECT_LE(largestDifference(pictureOfTexture(scene.pongTexture.texture),
                              referenceFilter(gridPicture(scene), kStepsPerFrame - 1)),
            tolerance(199));
}

TEST_F(SceneTest, EnterOnThePixelShaderPathRestartsFromTheGridEveryFrame) {
  runFrame({.space = false});
  runFrame({.space = false});  // the picture evolves further without Enter
  const Picture evolved = pictureOfTexture(scene.pongTexture.texture);

  runFrame({.space = false, .enter = true});
  const Picture first = pictureOfTexture(scene.pongTexture.texture);
  runFrame({.space = false, .enter = true});
  const Picture second = pictureOfTexture(scene.pongTexture.texture);
  EXPECT_EQ(first, second) << "two frames with Enter show the same state";
  EXPECT_LE(largestDifference(second, referenceFilter(gridPicture(scene), kStepsPerFrame - 1)), tolerance(199));
  EXPECT_GT(largestDifference(evolved, second), 0.001f) << "without Enter the third frame's state is further on";
}

TEST_F(SceneTest, EnterOnTheCudaPathDoesNotResetTheArrays) {
  runFrame({.space = true});
  const Picture afterFirst = pictureOfArray(scene.arrayA.array);
  runFrame({.space = true, .enter = true});
  const Picture afterSecond = pictureOfArray(scene.arrayA.array);
  EXPECT_LE(largestDifference(afterSecond, referenceFilter(afterFirst, kStepsPerFrame)), tolerance(200));
  EXPECT_GT(largestDifference(afterSecond, afterFirst), 1e-4f) << "the iteration went on";
}

TEST_F(SceneTest, SpaceChoosesThePictureInTheSameFrameAndEachPathGoesOnWhereItStopped) {
  runFrame({.space = true});
  const Picture arrayA1 = pictureOfArray(scene.arrayA.array);
  Picture window = backBuffer();
  EXPECT_LE(largestDisplayDifference(window, arrayA1, cudaPicture), kDisplayTolerance) << "Space held: the CUDA picture";

  runFrame({.space = false});  // Space released: the pixel-shader picture, at once
  const Picture pong = pictureOfTexture(scene.pongTexture.texture);
  window = backBuffer();
  EXPECT_LE(largestDisplayDifference(window, pong, pixelShaderPicture), kDisplayTolerance)
      << "Space released: the pixel-shader picture";
  EXPECT_GT(largestDisplayDifference(window, arrayA1, cudaPicture), 0.05f) << "the two pictures should differ";
  EXPECT_EQ(pictureOfArray(scene.arrayA.array), arrayA1) << "the display copy reads arrayA, never writes it";

  runFrame({.space = true});  // pressed again: the CUDA path from where it stopped
  const Picture arrayA2 = pictureOfArray(scene.arrayA.array);
  EXPECT_LE(largestDifference(arrayA2, referenceFilter(arrayA1, kStepsPerFrame)), tolerance(200));
  EXPECT_LE(largestDisplayDifference(backBuffer(), arrayA2, cudaPicture), kDisplayTolerance);

  runFrame({.space = false});  // and the pixel-shader path from where it stopped, unseeded
  const Picture pong2 = pictureOfTexture(scene.pongTexture.texture);
  EXPECT_LE(largestDifference(pong2, referenceFilter(referenceFilter(pong, 1), kStepsPerFrame)), tolerance(201));
}

TEST_F(SceneTest, MarkerIsDrawnInEveryFrameOnBothPaths) {
  const Keys frames[] = {{.space = false}, {.space = true}, {.space = true, .enter = true}, {.space = false}};
  for (const Keys& keys : frames) {
    runFrame(keys);
    expectMarker(backBuffer(), "frame " + std::to_string(frameCounter) + (keys.space ? ", CUDA path" : ", pixel shaders"));
  }
}

// The frame-rate digits cover the 40 x 20 pixels of the top-right corner; the
// font's glyphs are white, over a picture that is not.
float largestTextDifference(const Picture& window, const Picture& pong) {
  float largest = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 1240; x < 1280; ++x) {
      float expected[4];
      pixelShaderPicture(pong, x, y, expected);
      for (int c = 0; c < 3; ++c) largest = std::fmax(largest, std::fabs(window.at(x, y)[c] - expected[c]));
    }
  return largest;
}

TEST_F(SceneTest, FrameRateDigitsNeedTheFont) {
  runFrame({.space = false});
  EXPECT_GT(largestTextDifference(backBuffer(), pictureOfTexture(scene.pongTexture.texture)), 0.3f)
      << "the frame-rate digits are drawn over the picture";

  ID3D11ShaderResourceView* font = textOverlay.fontView;
  textOverlay.fontView = nullptr;  // as after a failed load of Media/font.dds
  runFrame({.space = false});
  textOverlay.fontView = font;
  const Picture window = backBuffer();
  EXPECT_LE(largestTextDifference(window, pictureOfTexture(scene.pongTexture.texture)), kDisplayTolerance)
      << "without the font no text shows";
  expectMarker(window, "without the font");
}

// The scene set up in a folder without Media/Grid.png: the grid texture stays
// empty, the seeding pass reads zeros and frames run on both paths.
TEST(SceneWithoutGrid, FramesRunAndThePixelShaderPathStartsFromZeros) {
  const std::filesystem::path runFolder = std::filesystem::current_path();
  char folder[] = "/tmp/quendle_scene_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::filesystem::current_path(folder);
  Scene scene;
  scene.setUp();
  std::filesystem::current_path(runFolder);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(scene.gridTexture.texture, nullptr);
  EXPECT_NE(scene.pingTexture.texture, nullptr);

  frameCounter = 0;
  keyboardDevice.keyState[DIK_SPACE] = 0;
  keyboardDevice.keyState[DIK_RETURN] = 0;
  scene.frame();
  const Picture zero = zeroPicture(512, 512);
  EXPECT_EQ(pictureOfTexture(scene.pingTexture.texture), zero);
  EXPECT_EQ(pictureOfTexture(scene.pongTexture.texture), zero);
  expectMarker(backBuffer(), "without the grid");
  keyboardDevice.keyState[DIK_SPACE] = 0x80;
  scene.frame();
  keyboardDevice.keyState[DIK_SPACE] = 0;
  expectMarker(backBuffer(), "without the grid, CUDA path");
  scene.tearDown();
}

}  // namespace
