/*
 * Brings the program's subsystems up once for the test program, resets the shared frame and key
 * state around each scene test, and reads results back as float pictures. A texture is decoded
 * texel by texel through its format, while CUDA arrays and pitched buffers are copied row by row
 * after waiting for the device. A frame is driven by writing key bytes directly, in place of a
 * keyboard poll.
 */
#include "program_environment.h"

#include <cstring>

#include <d3dx11.h>
#include <dinput.h>

#include "app/app_window.h"
#include "compute/interop/cuda_device.h"
#include "cuda/runtime_state.h"
#include "d3d11/interop.h"
#include "gpu/core/image.h"
#include "input/input_host.h"
#include "input/keyboard_device.h"
#include "input/mouse_device.h"
#include "program/subsystems.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"

void ProgramEnvironment::SetUp() {
  appWindow.instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(startSubsystems(GetTickCount()))
      << "no window on this video driver, or Shader/Layout.fx or Shader/Effect.fxo missing from the working directory";
  ASSERT_NE(textOverlay.fontView, nullptr) << "Media/font.dds must be in the working directory";
}

void ProgramEnvironment::TearDown() { releaseSubsystems(); }

Picture pictureOfTexture(ID3D11Texture2D* texture) {
  Picture picture;
  const gpu::Image* image = d3d11::imageOfTexture(texture);
  // Without an image the picture stays 0 x 0 with no texels, so at() must not be used on it.
  if (image == nullptr) return picture;
  picture.width = image->width();
  picture.height = image->height();
  picture.texels.resize(size_t(picture.width) * picture.height * 4);
  const gpu::FormatInfo& info = image->info();
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      info.decode(image->data() + size_t(y) * image->rowPitch() + size_t(x) * info.bytesPerTexel, picture.at(x, y));
  return picture;
}

Picture pictureOfArray(const cudaArray* array) {
  cudaDeviceSynchronize();
  if (array == nullptr) return {};
  return pictureOfPitched(array->texels(), array->rowPitch(), array->width(), array->height());
}

Picture pictureOfPitched(const void* devicePointer, size_t pitch, int width, int height) {
  cudaDeviceSynchronize();
  Picture picture;
  if (devicePointer == nullptr) return picture;
  picture.width = width;
  picture.height = height;
  picture.texels.resize(size_t(width) * height * 4);
  // Source rows lie pitch bytes apart, which may exceed the 16 bytes per texel that are copied:
  // 512 texels take 8192 bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(picture.at(0, y), static_cast<const uint8_t*>(devicePointer) + size_t(y) * pitch,
                size_t(width) * 16);
  return picture;
}

void loadTexture(ID3D11Texture2D* texture, const Picture& picture) {
  appWindow.context->UpdateSubresource(texture, 0, nullptr, picture.texels.data(), UINT(picture.width) * 16, 0);
}

void SceneTest::SetUp() {
  // At 0 the next frame counts as the first, which seeds its path without Enter.
  frameCounter = 0;
  overlayMode = 0;
  std::memset(keyboardDevice.keyState, 0, sizeof keyboardDevice.keyState);
  std::memset(keyboardDevice.previousKeyState, 0, sizeof keyboardDevice.previousKeyState);
  scene.setUp();
}

void SceneTest::TearDown() { scene.tearDown(); }

void SceneTest::runFrame(Keys keys) {
  // The old keys must be saved before the new bits are written, or both states would match and a
  // press would not show as a change.
  std::memcpy(keyboardDevice.previousKeyState, keyboardDevice.keyState, sizeof keyboardDevice.keyState);
  keyboardDevice.keyState[DIK_SPACE] = keys.space ? 0x80 : 0;
  keyboardDevice.keyState[DIK_RETURN] = keys.enter ? 0x80 : 0;
  scene.frame();
  cudaDeviceSynchronize();
}
