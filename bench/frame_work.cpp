#include "frame_work.h"

#include <cmath>
#include <cstdint>

namespace bench {

float seedValue(Seed seed, size_t element) {
  // A multiplicative hash of the index: pseudo-random, but the same on every thread.
  const uint32_t hash = (static_cast<uint32_t>(element) * 2654435761u) >> 12;
  if (seed == Seed::kNormal) return float(hash % 1000) / 2000.0f;
  return float(1 + hash % 1000) * 0x1p-136f;  // at most 1.15e-38, below the smallest normal 1.18e-38
}

void splitCoordinate(float texelCoordinate, int& index, float& weight) {
  const int fixed = static_cast<int>(std::floor(texelCoordinate * 256.0f + 0.5f));
  index = fixed >> 8;
  weight = float(fixed & 255) / 256.0f;
}

}  // namespace bench
