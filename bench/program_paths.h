// The program's two paths as the benchmark drives them: whole frames through the
// main loop, and the 200-step iteration alone through the program's own calls.
#pragma once

#include <vector>

#include "frame_work.h"

class Scene;

namespace bench {

enum class Path { kPixelShaders, kCudaKernels };

// Brings the program's subsystems up as its entry does; false (with a message)
// when there is no window or no compiled effect.
bool bringUpProgram();
void shutDownProgram(Scene& scene);

// One pass of the main loop with these keys held (set directly instead of polled).
struct Keys {
  bool space = false, enter = false, f1 = false;
};
void mainLoopPass(Scene& scene, Keys keys);

struct PathFigures {
  double frameMs = 0;  // median whole frame, the wait for the CUDA queue included
  double stepsMs = 0;  // median of the kSteps-step iteration alone
  double displayMs = 0;  // median of a frame less the iteration run after it
};

// Times a path: 3 untimed frames, then frames whole frames, the first iterations
// of them each followed by a run of its steps alone.
PathFigures timePath(Scene& scene, Path path, int frames, int iterations);

// Milliseconds of the path's kSteps steps alone, one run.
double iterationMs(Scene& scene, Path path);

// Fills the path's state (the CUDA arrays, or the two render textures) with the
// seed's values, through the program's own calls.
void seedPathState(Scene& scene, Path path, Seed seed);

// The pixel-shader path's state (the texture its steps start from and, after an
// even count, end in), read back through a staging texture; empty on failure.
std::vector<float> readPixelShaderState(Scene& scene);

}  // namespace bench
