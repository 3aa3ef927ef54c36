// The process's resident memory while frames of both paths run for a while.
#pragma once

class Scene;

namespace bench {

// Runs a user's mix of frames (both paths, Enter now and then, F1 cycling the
// overlay) for warmupSeconds, then soakMinutes more with a reading every 10 s,
// printing the resident memory before, after the warm-up, at each reading and
// its growth over the soak.
void measureResidentMemory(Scene& scene, double warmupSeconds, double soakMinutes);

}  // namespace bench
