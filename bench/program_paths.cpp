/*
 * Drives the program's two rendering paths for measurement: it starts and stops the subsystems,
 * runs main-loop passes with chosen keys, times whole frames and bare filter iterations, and loads
 * or reads back the filter state. Both paths work on buffers owned by the scene, so timing runs
 * also advance that state. The subsystems must be up before any other function here is used, since
 * they go through the shared window, device and input objects.
 */
#include "program_paths.h"

#include <dinput.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <cuda_runtime.h>

#include "app/app_window.h"
#include "app/pump_messages.h"
#include "compute/filter_steps.h"
#include "input/keyboard_device.h"
#include "input/mouse_device.h"
#include "program/subsystems.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "scene/scene.h"
#include "statistics.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CUDA path's iteration as the frame makes it: bind t0, bind the surface,
// launch, kSteps times, then wait for the queue.
double cudaIterationMs(Scene& scene) {
  const auto start = Clock::now();
  // Each pair makes two steps, so 200 steps are 100 pairs; an odd kSteps would lose one to the
  // integer division.
  runFilterStepPairs(scene.arrayA, scene.arrayB, kSteps / 2, kStateSize, kStateSize);
  // Kernel launches can return before the GPU has finished, so without this wait the clock could
  // stop after the launches alone.
  cudaDeviceSynchronize();
  return millisecondsSince(start);
}

// The pixel-shader path's iteration: bind "t0", set the target, apply
// "TextureD", draw the full-screen triangle, kSteps times.
double pixelShaderIterationMs(Scene& scene) {
  // Effect and viewport are set once, before the clock starts, so their cost stays out of the
  // figure.
  effectLibrary.selectEffect(ByteString("Effect"));
  scene.pingTexture.setViewport();
  ID3D11DeviceContext* context = appWindow.context;
  const auto start = Clock::now();
  RenderTexture* from = &scene.pingTexture;
  RenderTexture* to = &scene.pongTexture;
  for (int i = 0; i < kSteps; ++i) {
    from->bindToVariable("t0");
    context->OMSetRenderTargets(1, &to->renderTargetView, nullptr);
    effectLibrary.applyTechnique("TextureD");
    geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Each step reads what the previous one drew: ping to pong, then pong to ping. After an even
    // count the newest state is back in pingTexture, which is the texture readPixelShaderState
    // copies.
    std::swap(from, to);
  }
  return millisecondsSince(start);
}

}  // namespace

bool bringUpProgram() {
  appWindow.instance = GetModuleHandleW(nullptr);
  if (startSubsystems(GetTickCount())) return true;
  std::fprintf(stderr, "frame_bench: no window (SDL_VIDEODRIVER=%s), or Shader/Layout.fx or Shader/Effect.fxo "
               "missing from the working directory\n", std::getenv("SDL_VIDEODRIVER"));
  return false;
}

void shutDownProgram(Scene& scene) {
  // The scene is torn down first, while the subsystems are still up.
  scene.tearDown();
  releaseSubsystems();
}

void mainLoopPass(Scene& scene, Keys keys) {
  pumpMessages();
  // The old keys must be saved before the new ones are written, so that comparing the arrays shows
  // a change. A key held for two passes reads 0 then 0x80 on the first, and 0x80 in both on the
  // second. 0x80 is DirectInput's key-down bit.
  std::memcpy(keyboardDevice.previousKeyState, keyboardDevice.keyState, sizeof keyboardDevice.keyState);
  keyboardDevice.keyState[DIK_SPACE] = keys.space ? 0x80 : 0;
  keyboardDevice.keyState[DIK_RETURN] = keys.enter ? 0x80 : 0;
  keyboardDevice.keyState[DIK_F1] = keys.f1 ? 0x80 : 0;
  mouseDevice.poll();
  scene.frame();
}

double iterationMs(Scene& scene, Path path) {
  return path == Path::kCudaKernels ? cudaIterationMs(scene) : pixelShaderIterationMs(scene);
}

PathFigures timePath(Scene& scene, Path path, int frames, int iterations) {
  const Keys keys{.space = path == Path::kCudaKernels};
  for (int i = 0; i < 3; ++i) mainLoopPass(scene, keys);
  std::vector<double> frameTimes, iterationTimes, displayTimes;
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    mainLoopPass(scene, keys);
    cudaDeviceSynchronize();
    frameTimes.push_back(millisecondsSince(start));
    // The first frames each get an iteration right after, so that a change in the
    // machine's load between the two spoils one difference, not the figure.
    if (i < iterations) {
      iterationTimes.push_back(iterationMs(scene, path));
      // Differences are taken frame by frame and their median found afterwards, which is not the
      // difference of the medians. Frames of 10, 12 and 20 ms with steps of 9, 8 and 15 ms give 1,
      // 4 and 5, so 4 ms, where the medians alone would give 12 - 9 = 3.
      displayTimes.push_back(frameTimes.back() - iterationTimes.back());
    }
  }
  return {median(frameTimes), median(iterationTimes), median(displayTimes)};
}

void seedPathState(Scene& scene, Path path, Seed seed) {
  std::vector<float> texels(size_t(kStateSize) * kStateSize * 4);
  // The flat index runs over channels, then columns, then rows, the same order plainFrame uses, so
  // equal seeds give both the same starting grid.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = seedValue(seed, i);
  const size_t rowBytes = size_t(kStateSize) * 4 * sizeof(float);
  if (path == Path::kCudaKernels) {
    // Both buffers get the seed, so neither keeps texels from earlier frames. Source pitch and
    // copy width are both rowBytes because the rows are packed without padding.
    for (CudaArray2D* array : {&scene.arrayA, &scene.arrayB})
      cudaMemcpy2DToArray(array->array, 0, 0, texels.data(), rowBytes, rowBytes, kStateSize, cudaMemcpyHostToDevice);
    return;
  }
  for (RenderTexture* texture : {&scene.pingTexture, &scene.pongTexture})
    appWindow.context->UpdateSubresource(texture->texture, 0, nullptr, texels.data(), UINT(rowBytes), 0);
}

std::vector<float> readPixelShaderState(Scene& scene) {
  // Starting from the texture's own description keeps size and format equal, as CopyResource
  // requires; a staging texture may have no bind flags and needs CPU read access to be mapped.
  D3D11_TEXTURE2D_DESC desc = scene.pingTexture.desc;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (appWindow.device->CreateTexture2D(&desc, nullptr, &staging) != S_OK) return {};
  ID3D11DeviceContext* context = appWindow.context;
  context->CopyResource(staging, scene.pingTexture.texture);
  std::vector<float> texels;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    const size_t rowFloats = size_t(kStateSize) * 4;
    texels.resize(rowFloats * kStateSize);
    // RowPitch can be larger than a row's texels, so rows are copied one at a time and the padding
    // is dropped.
    for (int y = 0; y < kStateSize; ++y)
      std::memcpy(&texels[rowFloats * size_t(y)], static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                  rowFloats * sizeof(float));
    context->Unmap(staging, 0);
  }
  // Reached whether or not the mapping succeeded; after a failed one texels is still empty, which
  // tells the caller.
  staging->Release();
  return texels;
}

}  // namespace bench
