// Ways to make and inspect programs that the public interface does not offer,
// for the tests and benchmarks that compare the executor's paths with each
// other.  Internal to the SPIR-V executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shader_program.h"

namespace gpu::spirv {

struct ProgramOptions {
  bool hoistUniformOps = true;     // false: every op runs on every lane
  bool forwardEntryStores = true;  // false: stored values are copied into their variables
  bool fusePairs = true;           // false: each float op of a pair writes its own result
  bool runStraight = true;         // false: a one-block program goes through the block walk too
  bool scaleOutputsInMerger = true;  // false: a last multiply into an output always runs in the shader
};

// Whether a program may leave its last multiply to the output merger
// (scaled_output.h).
bool scalesOutputInMerger(const ShaderProgram& program);

std::unique_ptr<ShaderProgram> createProgram(const uint32_t* words, size_t wordCount, std::string& error,
                                             const ProgramOptions& options);

// How many ops a program runs once per batch instead of on every lane.
size_t uniformOpCount(const ShaderProgram& program);

// How many fused pairs of float ops (FChain, pair_fusion.h) a program runs.
size_t fusedPairCount(const ShaderProgram& program);

// Whether a program runs its one block straight, without the block walk.
bool runsStraight(const ShaderProgram& program);

// The build of the element-wise ops that runs wide rows: chosen at start-up
// (the widest the CPU has: AVX-512, in the 64-bit build, else AVX2); useLaneIsa
// switches every thread to isa and returns false, changing nothing, when the
// CPU or the build lacks it.
enum class LaneIsa : uint8_t { Baseline, Avx2, Avx512 };
bool useLaneIsa(LaneIsa isa);
LaneIsa laneIsaInUse();
const char* laneIsaName(LaneIsa isa);

}  // namespace gpu::spirv
