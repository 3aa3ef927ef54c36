// Whole frames of the demo on both compute paths, side by side, beside a
// hand-written loop of the same work; the 200 steps on subnormal input; then the
// process's resident memory while frames run for a while.
//
//   frame_bench [--frames N] [--threads N] [--warmup-seconds S] [--soak-minutes M]
//               [--reference-only] [--scaling [--svg PATH]]
//
//   --frames N           frames timed on each path (default 20; 5 for --scaling), after 3 untimed ones
//   --threads N          runs on the first N CPUs of the affinity mask, as taskset would: set
//                        before the software GPU's worker pool, which sizes itself from the mask
//   --warmup-seconds S   frames run before the first memory reading (default 60; 0 skips the
//                        memory part)
//   --soak-minutes M     further minutes of frames, with a reading every 10 s (default 1)
//   --reference-only     times the hand-written loop alone, without the program
//   --scaling            the frame on 1, 2, 4, ... up to every CPU, each count in a child
//                        process; a table, and a chart written to --svg (default
//                        <build>/bench/scaling.svg)
//   --summary            after the frame table, only a line "summary <cores> <ms> <ms> <ms>"
//                        (the frames of both paths and of the loop), which --scaling reads
//
// The program's subsystems are brought up as its entry does, in a window on SDL's
// dummy video driver (unless SDL_VIDEODRIVER says otherwise), from the Shader/
// and Media/ files of the working directory, or else of the build's run folder.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_set.h"
#include "gpu/core/worker_pool.h"
#include "machine_load.h"
#include "plain_frame.h"
#include "program_paths.h"
#include "reference_frame.h"
#include "resident_memory.h"
#include "scaling.h"
#include "scene/scene.h"
#include "statistics.h"

namespace {

using namespace bench;

struct Options {
  int frames = 20;
  bool framesGiven = false;
  int threads = 0;  // 0: the whole affinity mask
  double warmupSeconds = 60, soakMinutes = 1;
  bool referenceOnly = false, scaling = false, summary = false;
  std::string svgPath = QUENDLE_BENCH_OUTPUT_DIR "/scaling.svg";
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (hasValue && std::strcmp(argv[i], "--frames") == 0) {
      options.frames = std::max(1, std::atoi(argv[++i]));
      options.framesGiven = true;
    } else if (hasValue && std::strcmp(argv[i], "--threads") == 0) {
      options.threads = std::atoi(argv[++i]);
      if (options.threads < 1) return false;
    } else if (hasValue && std::strcmp(argv[i], "--warmup-seconds") == 0) {
      options.warmupSeconds = std::max(0.0, std::atof(argv[++i]));
    } else if (hasValue && std::strcmp(argv[i], "--soak-minutes") == 0) {
      options.soakMinutes = std::max(0.0, std::atof(argv[++i]));
    } else if (hasValue && std::strcmp(argv[i], "--svg") == 0) {
      options.svgPath = argv[++i];
    } else if (std::strcmp(argv[i], "--reference-only") == 0) {
      options.referenceOnly = true;
    } else if (std::strcmp(argv[i], "--scaling") == 0) {
      options.scaling = true;
    } else if (std::strcmp(argv[i], "--summary") == 0) {
      options.summary = true;
    } else {
      return false;
    }
  }
  return true;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string thisExecutable() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// ---- the hand-written reference ----

// Its frame against the plain loops, bit for bit, on this run's threads.
bool referenceMatchesPlainLoops(const std::vector<int>& cpus, const PlainFrame& plain) {
  ReferenceFrame reference(cpus, Seed::kNormal);
  reference.runFrame();
  const bool state = std::memcmp(plain.state.data(), reference.state(), plain.state.size() * sizeof(float)) == 0;
  const bool display = std::memcmp(plain.display.data(), reference.display(), plain.display.size() * sizeof(float)) == 0;
  if (state && display) return true;
  std::fprintf(stderr, "frame_bench: the hand-written loop differs from the plain loops in the %s\n",
               state ? "display copy" : "state after the steps");
  return false;
}

struct Row {
  double frameMs = 0, stepsMs = 0, displayMs = 0;
};

Row timeReference(const std::vector<int>& cpus, int frames) {
  ReferenceFrame reference(cpus, Seed::kNormal);
  std::vector<double> frameTimes, stepTimes, displayTimes;
  for (int i = 0; i < frames + 3; ++i) {
    const ReferenceTimes t = reference.runFrame();
    if (i < 3) continue;
    frameTimes.push_back(t.frameMs);
    stepTimes.push_back(t.stepsMs);
    displayTimes.push_back(t.frameMs - t.stepsMs);
  }
  return {median(frameTimes), median(stepTimes), median(displayTimes)};
}

double referenceSubnormalStepsMs(const std::vector<int>& cpus, int runs) {
  ReferenceFrame reference(cpus, Seed::kSubnormal);  // 200 steps keep the state subnormal
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(reference.runSteps());
  return median(times);
}

// ---- the program's paths ----

// Whether the pixel-shader path's 200 steps from the seed give the plain loops'
// state bit for bit (its bilinear blend with weights 0.25 sums in the same order).
bool pixelShaderStepsMatch(Scene& scene, const PlainFrame& plain) {
  seedPathState(scene, Path::kPixelShaders, Seed::kNormal);
  iterationMs(scene, Path::kPixelShaders);
  return readPixelShaderState(scene) == plain.state;
}

Row pathRow(Scene& scene, Path path, int frames, int iterations) {
  const PathFigures f = timePath(scene, path, frames, iterations);
  return {f.frameMs, f.stepsMs, f.displayMs};
}

// The path's kSteps steps from a subnormal state, seeded afresh before each run;
// the normal state comes back afterwards.
double pathSubnormalStepsMs(Scene& scene, Path path, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    seedPathState(scene, path, Seed::kSubnormal);
    times.push_back(iterationMs(scene, path));
  }
  seedPathState(scene, path, Seed::kNormal);
  return median(times);
}

// ---- printing ----

void printFrameHeader() {
  std::printf("  %-22s %10s %10s %11s %10s %12s\n", "", "ms/frame", "ms/step", "display ms", "frames/s", "x reference");
}

void printFrameRow(const char* name, const Row& row, const Row& reference) {
  std::printf("  %-22s %10.2f %10.4f %11.2f %10.2f %12.2f\n", name, row.frameMs, row.stepsMs / kSteps, row.displayMs,
              1000.0 / row.frameMs, row.frameMs / reference.frameMs);
}

void printSubnormalRow(const char* name, double subnormalMs, double normalMs) {
  std::printf("  %-22s %14.2f %10.4f %16.2f\n", name, subnormalMs, subnormalMs / kSteps, subnormalMs / normalMs);
}

int runScalingMode(const Options& options) {
  const std::vector<int> counts = scalingCoreCounts(int(allowedCpus().size()));
  const std::vector<std::string> passOn{"--frames", std::to_string(options.framesGiven ? options.frames : 5),
                                        "--warmup-seconds", "0"};
  const std::vector<ScalingPoint> points = runScaling(thisExecutable(), counts, passOn);
  printScalingTable(points);
  if (!writeScalingChart(points, options.svgPath)) {
    std::fprintf(stderr, "frame_bench: cannot write %s\n", options.svgPath.c_str());
    return 1;
  }
  std::printf("chart: %s\n", options.svgPath.c_str());
  return points.size() == counts.size() ? 0 : 1;
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--frames N] [--threads N] [--warmup-seconds S] [--soak-minutes M] "
                 "[--reference-only] [--scaling [--svg PATH]] [--summary]\n", argv[0]);
    return 2;
  }
  // Before any thread starts, so that every later one, the worker pool's included, inherits it.
  if (options.threads > 0 && !restrictToFirstCpus(options.threads)) {
    std::fprintf(stderr, "frame_bench: --threads %d: the affinity mask has %zu CPUs\n", options.threads,
                 allowedCpus().size());
    return 2;
  }
  options.svgPath = absolutePath(options.svgPath);
  if (options.scaling) return runScalingMode(options);

  const std::vector<int> cpus = allowedCpus();
  const PlainFrame plain = plainFrame(Seed::kNormal);
  if (!referenceMatchesPlainLoops(cpus, plain)) return 1;
  const int iterations = std::min(options.frames, 5);

  const OtherLoad load(cpus);
  Scene scene;
  Row pixelShaders, kernels;
  bool pixelShadersMatch = false;
  if (!options.referenceOnly) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (access("Shader/Effect.fxo", R_OK) != 0 && chdir(QUENDLE_RUN_DIR) != 0) {
      std::fprintf(stderr, "frame_bench: no Shader/Effect.fxo here and no run folder %s\n", QUENDLE_RUN_DIR);
      return 1;
    }
    if (!bringUpProgram()) return 1;
    scene.setUp();
    pixelShadersMatch = pixelShaderStepsMatch(scene, plain);
    pixelShaders = pathRow(scene, Path::kPixelShaders, options.frames, iterations);
    kernels = pathRow(scene, Path::kCudaKernels, options.frames, iterations);
  }
  const int referenceFrames = std::max(options.frames, 10);
  const Row reference = timeReference(cpus, referenceFrames);

  std::printf("frames of %d filter steps at %d x %d plus the %d x %d display copy, on %zu CPUs", kSteps, kStateSize,
              kStateSize, kDisplayWidth, kDisplayHeight, cpus.size());
  if (!options.referenceOnly) std::printf(" (%d worker threads)", gpu::WorkerPool::instance().threadCount());
  std::printf("\n");
  printFrameHeader();
  if (!options.referenceOnly) {
    printFrameRow("pixel-shader passes", pixelShaders, reference);
    printFrameRow("CUDA kernels", kernels, reference);
  }
  printFrameRow("hand-written loop", reference, reference);
  std::printf("  (medians: ms/frame of %d whole frames (%d for the hand-written loop); ms/step of %d runs of the\n"
              "   paths' %d steps alone, each after a frame, and of the loop's steps in its frames; display ms: a\n"
              "   frame less those steps)\n",
              options.frames, referenceFrames, iterations, kSteps);
  std::printf("  the hand-written loop's results equal plain scalar loops' bit for bit");
  if (!options.referenceOnly)
    std::printf("; the pixel-shader path's 200 steps from the same state give %s",
                pixelShadersMatch ? "the same state bit for bit" : "a DIFFERENT state");
  std::printf("\n");
  std::printf("  other processes kept %.1f of these %zu CPUs busy meanwhile (figures taken beside other work are not\n"
              "   comparable)\n", load.otherCpus(), cpus.size());

  if (options.summary) {
    printSummaryLine({int(cpus.size()), pixelShaders.frameMs, kernels.frameMs, reference.frameMs});
  } else {
    std::printf("\n%d steps on subnormal input (the state seeded below the smallest normal float)\n", kSteps);
    std::printf("  %-22s %14s %10s %16s\n", "", "ms/200 steps", "ms/step", "x normal input");
    if (!options.referenceOnly) {
      printSubnormalRow("pixel-shader passes", pathSubnormalStepsMs(scene, Path::kPixelShaders, iterations),
                        pixelShaders.stepsMs);
      printSubnormalRow("CUDA kernels", pathSubnormalStepsMs(scene, Path::kCudaKernels, iterations), kernels.stepsMs);
    }
    // Fewer runs: without the paths' care for subnormal values, the loop takes many times longer on them.
    printSubnormalRow("hand-written loop", referenceSubnormalStepsMs(cpus, std::min(iterations, 3)), reference.stepsMs);
  }
  std::fflush(stdout);

  if (!options.referenceOnly) {
    if (options.warmupSeconds > 0 && !options.summary)
      measureResidentMemory(scene, options.warmupSeconds, options.soakMinutes);
    shutDownProgram(scene);
  }
  return 0;
}
