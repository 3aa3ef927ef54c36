/*
 * Runs the main loop for a warm-up and then a soak, printing the process's resident memory along
 * the way. The reading after the warm-up is the baseline for the growth reported at the end, and
 * one frame counter runs through both phases so the key pattern continues unbroken.
 */
#include "resident_memory.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "program_paths.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The second field of statm is the resident size in pages: 2560 pages of 4096 bytes give 10 MiB. A
// failed open or parse gives 0.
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
  // Frames 0 to 5 of each twelve leave Space up and 6 to 11 hold it, with one single-frame Enter
  // in each half. F1 goes down on frames 0, 24, 48 and so on.
  const int phase = int(frame % 12);
  return {.space = phase >= 6, .enter = phase == 4 || phase == 10, .f1 = phase == 0 && frame % 24 == 0};
}

void runFramesFor(Scene& scene, double seconds, long& frame) {
  const auto start = Clock::now();
  while (millisecondsSince(start) < seconds * 1000.0) mainLoopPass(scene, mixedKeys(frame++));
}

}  // namespace

void measureResidentMemory(Scene& scene, double warmupSeconds, double soakMinutes) {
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
    // The last slice is cut to fit: a 25 s soak runs 10, 10 and 5 s. A soak of zero skips the loop
    // and the growth line.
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

}  // namespace bench
