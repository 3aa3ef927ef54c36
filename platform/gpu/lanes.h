// The batch width of the software GPU: pixel shaders, vertex shaders and the
// texture unit's batched path all work on this many lanes at once, stored as
// structure of arrays (component-major: value[c][lane]).
#pragma once

namespace gpu {

constexpr int kBatchLanes = 64;

}  // namespace gpu
