// How the lane compiler gives up on a kernel: the reason is thrown and becomes
// the build-time message; the kernel then runs its scalar thread loop.
#pragma once

#include <string>

namespace llvm {
class Value;
}

namespace kernel_lanes {

struct Refused {
  std::string reason;
};

[[noreturn]] inline void refuse(const std::string& reason) { throw Refused{reason}; }

// The value as the IR prints it, for a refusal's message.
std::string describe(const llvm::Value* v);

}  // namespace kernel_lanes
