/*
 * Creates the textures, arrays and buffers that the frame works on, and releases them again. The
 * filter's textures and arrays share one size, so the steps can swap source and destination. setUp
 * needs the Direct3D device to exist already, since texture creation goes through it.
 */
#include "scene/scene.h"

#include <cstdlib>

#include "compute/texture_binding.h"
#include "foundation/vec2i.h"

namespace {

constexpr int32_t kWorkSize = 512;

// Vertical stripes: element i of rows of width x channels floats is (i / 64) mod 2.
void uploadStripes(PitchedBuffer& buffer, int32_t channels) {
  const int32_t count = kWorkSize * kWorkSize * channels;  // 0x40000 or 0x100000 floats
  float* staging = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(count)));
  if (staging == nullptr) return;
  // With one channel a row is 512 floats, 8 stripes of 64 texels; with four it is 2048 floats, 32
  // stripes of 16 texels. Both lengths are multiples of 128, so every row starts at 0 and the
  // stripes line up vertically.
  for (int32_t i = 0; i < count; ++i) staging[i] = static_cast<float>((i / 64) % 2);
  buffer.upload(staging);
  std::free(staging);
}

}  // namespace

void Scene::setUp() {
  gridTexture.createFromFile(ByteString("Media/Grid.png"));
  pingTexture.create(kWorkSize, kWorkSize, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  pongTexture.create(kWorkSize, kWorkSize, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  initTextureBindTables();
  displayShared.create(Vec2i(1280, 720));
  workShared.create(Vec2i(kWorkSize, kWorkSize));
  arrayA.create(Vec2i(kWorkSize, kWorkSize));
  arrayB.create(Vec2i(kWorkSize, kWorkSize));
  arrayC.create(Vec2i(kWorkSize, kWorkSize));
  stripeBuffer1.create(Vec2i(kWorkSize, kWorkSize), 1, 32, cudaChannelFormatKindFloat);
  uploadStripes(stripeBuffer1, 1);
  stripeBuffer4.create(Vec2i(kWorkSize, kWorkSize), 4, 32, cudaChannelFormatKindFloat);
  uploadStripes(stripeBuffer4, 4);
  // Gets no upload here: a seeded runCudaPath copies the stripes into it.
  copyBuffer.create(Vec2i(kWorkSize, kWorkSize), 4, 32, cudaChannelFormatKindFloat);
}

void Scene::tearDown() {
  displayShared.release();
  workShared.release();
  gridTexture.release();
  pingTexture.release();
  pongTexture.release();
  arrayC.release();
  arrayA.release();
  arrayB.release();
  stripeBuffer1.release();
  stripeBuffer4.release();
  copyBuffer.release();
}
