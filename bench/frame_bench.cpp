// Whole frames of the demo on both compute paths, side by side, beside a
// hand-written loop of the same work; then the process's resident memory while
// frames run for a while.
//
//   frame_bench [--frames N] [--warmup-seconds S] [--soak-minutes M]
//
//   --frames N           frames timed on each path (default 20), after 3 untimed ones
//   --warmup-seconds S   frames run before the first memory reading (default 60; 0 skips
//                        the memory part)
//   --soak-minutes M     further minutes of frames, with a reading every 10 s (default 1)
//
// The program's subsystems are brought up as its entry does, in a window on SDL's
// dummy video driver (unless SDL_VIDEODRIVER says otherwise), from the Shader/
// and Media/ files of the working directory, or else of the build's run folder.
//
// Sections: bring-up; timing of frames and of the 200-step iterations alone; the
// hand-written reference; resident memory; main.
#include <dinput.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cuda_runtime.h>
#include <d3dx11.h>

#include "app/app_window.h"
#include "app/subsystems.h"
#include "app/pump_messages.h"
#include "compute/cuda_device.h"
#include "compute/kernel_launch.h"
#include "compute/texture_binding.h"
#include "gpu/worker_pool.h"
#include "input/input_host.h"
#include "input/keyboard_device.h"
#include "input/mouse_device.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"
#include "scene/scene.h"

namespace {

constexpr int kSize = 512;
constexpr int kSteps = 200;
constexpr int kWindowWidth = 1280, kWindowHeight = 720;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- bring-up, in the entry's order ----

bool bringUp() {
  appWindow.instance = GetModuleHandleW(nullptr);
  if (startSubsystems(GetTickCount())) return true;
  std::fprintf(stderr, "frame_bench: no window (SDL_VIDEODRIVER=%s), or Shader/Layout.fx or Shader/Effect.fxo "
               "missing from the working directory\n", std::getenv("SDL_VIDEODRIVER"));
  return false;
}

void shutDown(Scene& scene) {
  scene.tearDown();
  releaseSubsystems();
}

// One pass of the main loop with these keys held (set directly instead of polled).
struct Keys {
  bool space = false, enter = false, f1 = false;
};
void mainLoopPass(Scene& scene, Keys keys) {
  pumpMessages();
  std::memcpy(keyboardDevice.previousKeyState, keyboardDevice.keyState, sizeof keyboardDevice.keyState);
  keyboardDevice.keyState[DIK_SPACE] = keys.space ? 0x80 : 0;
  keyboardDevice.keyState[DIK_RETURN] = keys.enter ? 0x80 : 0;
  keyboardDevice.keyState[DIK_F1] = keys.f1 ? 0x80 : 0;
  mouseDevice.poll();
  scene.frame();
}

// ---- timing ----

struct Figures {
  double frameMs = 0;  // median of the timed frames
  double stepMs = 0;   // fastest 200-step iteration alone, divided by 200
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The CUDA path's iteration alone, as the frame makes it: bind t0, bind the
// surface, launch, 200 times, then wait for the queue.
double cudaIterationMs(Scene& scene) {
  const auto start = Clock::now();
  for (int i = 0; i < kSteps / 2; ++i) {
    bindTextureToArray(0, scene.arrayA.array, scene.arrayA.descriptor);
    bindOutputSurface(scene.arrayB.array);
    launchWriteToSurface(kSize, kSize);
    bindTextureToArray(0, scene.arrayB.array, scene.arrayB.descriptor);
    bindOutputSurface(scene.arrayA.array);
    launchWriteToSurface(kSize, kSize);
  }
  cudaDeviceSynchronize();
  return millisecondsSince(start);
}

// The pixel-shader path's iteration alone: bind "t0", set the target, apply
// "TextureD", draw the full-screen triangle, 200 times.
double pixelShaderIterationMs(Scene& scene) {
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
    std::swap(from, to);
  }
  return millisecondsSince(start);
}

Figures timePath(Scene& scene, bool cuda, int frames) {
  Figures figures;
  for (int i = 0; i < 3; ++i) mainLoopPass(scene, {.space = cuda});
  std::vector<double> frameTimes;
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    mainLoopPass(scene, {.space = cuda});
    cudaDeviceSynchronize();
    frameTimes.push_back(millisecondsSince(start));
  }
  figures.frameMs = median(frameTimes);
  double fastest = 1e30;
  for (int trial = 0; trial < 5; ++trial)
    fastest = std::min(fastest, cuda ? cudaIterationMs(scene) : pixelShaderIterationMs(scene));
  figures.stepMs = fastest / kSteps;
  return figures;
}

// ---- the hand-written reference: the same frame's work as plain loops ----

struct Float4 {
  float v[4];
};

// One filter step: 0.9998 x the average of texels (x-1, y-1), (x, y-1), (x-1, y),
// (x, y), wrapping; rows in tasks on the worker pool.
void referenceStep(const std::vector<Float4>& from, std::vector<Float4>& to) {
  constexpr int kRowsPerTask = 8;
  gpu::WorkerPool::instance().parallelFor(kSize / kRowsPerTask, [&](int task) {
    for (int y = task * kRowsPerTask; y < (task + 1) * kRowsPerTask; ++y) {
      const Float4* up = &from[size_t((y + kSize - 1) % kSize) * kSize];
      const Float4* row = &from[size_t(y) * kSize];
      Float4* out = &to[size_t(y) * kSize];
      for (int x = 0; x < kSize; ++x) {
        const int left = x == 0 ? kSize - 1 : x - 1;
        for (int c = 0; c < 4; ++c)
          out[x].v[c] = 0.9998f * (0.25f * (up[left].v[c] + up[x].v[c] + row[left].v[c] + row[x].v[c]));
      }
    }
  });
}

// The display copy: a bilinear enlargement of the 512 x 512 state to 1280 x 720
// at (x / 1280, y / 720) with 8-bit fractions and wrapping.
void referenceResample(const std::vector<Float4>& from, std::vector<Float4>& to) {
  gpu::WorkerPool::instance().parallelFor(kWindowHeight, [&](int y) {
    const float yb = float(y) / float(kWindowHeight) * kSize - 0.5f;
    const int yFixed = int(std::floor(yb * 256.0f + 0.5f));
    const int j = yFixed >> 8;
    const float b = float(yFixed & 255) / 256.0f;
    const Float4* row0 = &from[size_t((j + kSize) % kSize) * kSize];
    const Float4* row1 = &from[size_t((j + 1 + kSize) % kSize) * kSize];
    Float4* out = &to[size_t(y) * kWindowWidth];
    for (int x = 0; x < kWindowWidth; ++x) {
      const float xb = float(x) / float(kWindowWidth) * kSize - 0.5f;
      const int xFixed = int(std::floor(xb * 256.0f + 0.5f));
      const int i0 = ((xFixed >> 8) + kSize) % kSize, i1 = (i0 + 1) % kSize;
      const float a = float(xFixed & 255) / 256.0f;
      for (int c = 0; c < 4; ++c)
        out[x].v[c] = (1 - a) * (1 - b) * row0[i0].v[c] + a * (1 - b) * row0[i1].v[c] +
                      (1 - a) * b * row1[i0].v[c] + a * b * row1[i1].v[c];
    }
  });
}

Figures timeReference(int frames) {
  std::vector<Float4> a(size_t(kSize) * kSize), b(a.size()), display(size_t(kWindowWidth) * kWindowHeight);
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 4; ++c) a[i].v[c] = float(std::rand() % 1000) / 2000.0f;
  std::vector<double> frameTimes;
  double fastestSteps = 1e30;
  for (int frame = 0; frame < frames + 3; ++frame) {
    const auto start = Clock::now();
    for (int step = 0; step < kSteps; step += 2) {
      referenceStep(a, b);
      referenceStep(b, a);
    }
    fastestSteps = std::min(fastestSteps, millisecondsSince(start));
    referenceResample(a, display);
    if (frame >= 3) frameTimes.push_back(millisecondsSince(start));
  }
  volatile float sink = display[size_t(kWindowWidth) * 360 + 640].v[0];  // keep the work
  (void)sink;
  return {median(frameTimes), fastestSteps / kSteps};
}

void printRow(const char* name, const Figures& f) {
  std::printf("  %-22s %10.2f %12.4f %10.2f\n", name, f.frameMs, f.stepMs, 1000.0 / f.frameMs);
}

// ---- resident memory ----

double residentMiB() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
  std::fclose(statm);
  return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// A user's mix of frames: both paths, Enter now and then, F1 cycling the overlay.
Keys mixedKeys(long frame) {
  const int phase = int(frame % 12);
  return {.space = phase >= 6, .enter = phase == 4 || phase == 10, .f1 = phase == 0 && frame % 24 == 0};
}

void runFramesFor(Scene& scene, double seconds, long& frame) {
  const auto start = Clock::now();
  while (millisecondsSince(start) < seconds * 1000.0) mainLoopPass(scene, mixedKeys(frame++));
}

void measureMemory(Scene& scene, double warmupSeconds, double soakMinutes) {
  std::printf("\nresident memory (from /proc/self/statm), frames alternating both paths, Enter and F1:\n");
  std::printf("  before frames            %8.1f MiB\n", residentMiB());
  long frame = 0;
  runFramesFor(scene, warmupSeconds, frame);
  const double afterWarmup = residentMiB();
  std::printf("  after %5.0f s (%5ld frames) %8.1f MiB\n", warmupSeconds, frame, afterWarmup);
  std::fflush(stdout);
  double highest = afterWarmup;
  const double soakSeconds = soakMinutes * 60.0;
  for (double elapsed = 0; elapsed < soakSeconds;) {
    const double slice = std::min(10.0, soakSeconds - elapsed);
    runFramesFor(scene, slice, frame);
    elapsed += slice;
    const double now = residentMiB();
    highest = std::max(highest, now);
    std::printf("  after %5.0f s (%5ld frames) %8.1f MiB\n", warmupSeconds + elapsed, frame, now);
    std::fflush(stdout);
  }
  if (soakSeconds > 0)
    std::printf("  growth over the last %.1f min: %+.1f MiB (highest %.1f MiB)\n", soakMinutes, residentMiB() - afterWarmup,
                highest);
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  int frames = 20;
  double warmupSeconds = 60, soakMinutes = 1;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (hasValue && std::strcmp(argv[i], "--frames") == 0) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (hasValue && std::strcmp(argv[i], "--warmup-seconds") == 0) {
      warmupSeconds = std::max(0.0, std::atof(argv[++i]));
    } else if (hasValue && std::strcmp(argv[i], "--soak-minutes") == 0) {
      soakMinutes = std::max(0.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--warmup-seconds S] [--soak-minutes M]\n", argv[0]);
      return 2;
    }
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (access("Shader/Effect.fxo", R_OK) != 0 && chdir(QUENDLE_RUN_DIR) != 0) {
    std::fprintf(stderr, "frame_bench: no Shader/Effect.fxo here and no run folder %s\n", QUENDLE_RUN_DIR);
    return 1;
  }
  if (!bringUp()) return 1;
  Scene scene;
  scene.setUp();

  std::printf("frames of %d filter steps at %d x %d plus the %d x %d display copy; %d worker threads\n", kSteps, kSize,
              kSize, kWindowWidth, kWindowHeight, gpu::WorkerPool::instance().threadCount());
  std::printf("  %-22s %10s %12s %10s\n", "", "ms/frame", "ms/step", "frames/s");
  const Figures pixelShaders = timePath(scene, false, frames);
  printRow("pixel-shader passes", pixelShaders);
  const Figures kernels = timePath(scene, true, frames);
  printRow("CUDA kernels", kernels);
  printRow("hand-written loop", timeReference(frames));
  std::printf("  (ms/frame: median of %d whole frames; ms/step: the fastest of 5 runs of the 200-step iteration alone)\n",
              frames);
  std::fflush(stdout);

  if (warmupSeconds > 0) measureMemory(scene, warmupSeconds, soakMinutes);
  shutDown(scene);
  return 0;
}
