// The display part of a frame, piece by piece, through the program's own calls:
// the clear of the 1280 x 720 back buffer, the display copy kernel, the copy of
// its 1280 x 720 float4 result into the shared texture, the display pass and the
// present; beside the whole frame (the 200 steps included).
//
//   display_bench [--rounds N] [--cuda] [--pieces-only]
//
// Each round runs one whole frame first (of the pixel-shader path, or with
// --cuda of the CUDA path, whose display pass shows the copied texture), so the
// caches hold what a frame leaves behind, then each piece once in the frame's
// order, each timed on its own.  Medians over the rounds.  --pieces-only runs the
// whole frame in the first round only, so that a profile shows the pieces alone.  The window is on SDL's
// dummy video driver unless SDL_VIDEODRIVER says otherwise (x11 under a virtual
// display times the real present).
#include <dinput.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cuda_runtime.h>

#include "app/app_window.h"
#include "app/pump_messages.h"
#include "compute/kernel_launch.h"
#include "compute/texture_binding.h"
#include "gpu/core/worker_pool.h"
#include "input/keyboard_device.h"
#include "program/subsystems.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double timed(F&& f) {
  const auto start = Clock::now();
  f();
  return millisecondsSince(start);
}

struct Pieces {
  std::vector<double> frame, clear, copyKernel, copyToTexture, displayPass, present;
};

void runRound(Scene& scene, bool cuda, bool withFrame, Pieces& p) {
  pumpMessages();
  std::memset(keyboardDevice.keyState, 0, sizeof keyboardDevice.keyState);
  keyboardDevice.keyState[DIK_SPACE] = cuda ? 0x80 : 0;
  if (withFrame) p.frame.push_back(timed([&] { scene.frame(); }));

  ID3D11DeviceContext* context = appWindow.context;
  const float white[4] = {1, 1, 1, 1};
  p.clear.push_back(timed([&] { context->ClearRenderTargetView(appWindow.renderTargetView, white); }));
  p.copyKernel.push_back(timed([&] {
    bindTextureToArray(0, scene.arrayA.array, scene.arrayA.descriptor);
    launchKernelCopy(scene.displayShared.devicePointer, scene.displayShared.width, scene.displayShared.height,
                     scene.displayShared.pitch);
    cudaDeviceSynchronize();
  }));
  p.copyToTexture.push_back(timed([&] { scene.displayShared.copyToTexture(); }));
  p.displayPass.push_back(timed([&] {
    effectLibrary.selectEffect(ByteString("Effect"));
    appWindow.bindBackBuffer();
    (cuda ? scene.displayShared.renderTexture : scene.pongTexture).bindToVariable("t0");
    effectLibrary.applyTechnique("TextureL");
    geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  }));
  p.present.push_back(timed([&] { appWindow.present(); }));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  bool cuda = false, piecesOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--cuda") == 0) {
      cuda = true;
    } else if (std::strcmp(argv[i], "--pieces-only") == 0) {
      piecesOnly = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--cuda] [--pieces-only]\n", argv[0]);
      return 2;
    }
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (access("Shader/Effect.fxo", R_OK) != 0 && chdir(QUENDLE_RUN_DIR) != 0) {
    std::fprintf(stderr, "display_bench: no Shader/Effect.fxo here and no run folder %s\n", QUENDLE_RUN_DIR);
    return 1;
  }
  appWindow.instance = GetModuleHandleW(nullptr);
  if (!startSubsystems(GetTickCount())) {
    std::fprintf(stderr, "display_bench: the program did not start (SDL_VIDEODRIVER=%s)\n", std::getenv("SDL_VIDEODRIVER"));
    return 1;
  }
  Scene scene;
  scene.setUp();

  Pieces p;
  runRound(scene, cuda, true, p);  // the first frame seeds the picture
  p = Pieces();
  for (int i = 0; i < rounds; ++i) runRound(scene, cuda, !piecesOnly, p);

  std::printf("display part of a frame (%s path), %d worker threads, %s video driver; medians of %d rounds, ms\n",
              cuda ? "CUDA" : "pixel-shader", gpu::WorkerPool::instance().threadCount(), std::getenv("SDL_VIDEODRIVER"),
              rounds);
  const double display = median(p.clear) + median(p.copyKernel) + median(p.copyToTexture) + median(p.displayPass) +
                         median(p.present);
  std::printf("  %-34s %8.3f\n", "clear (1280 x 720 BGRA8)", median(p.clear));
  std::printf("  %-34s %8.3f\n", "display copy kernel", median(p.copyKernel));
  std::printf("  %-34s %8.3f\n", "copy into the texture (14.7 MB)", median(p.copyToTexture));
  std::printf("  %-34s %8.3f\n", "display pass", median(p.displayPass));
  std::printf("  %-34s %8.3f\n", "present", median(p.present));
  std::printf("  %-34s %8.3f\n", "sum of the pieces", display);
  if (!p.frame.empty()) std::printf("  %-34s %8.3f\n", "whole frame (200 steps included)", median(p.frame));

  scene.tearDown();
  releaseSubsystems();
  return 0;
}
