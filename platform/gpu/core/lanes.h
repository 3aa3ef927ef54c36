// The batch width of the software GPU: pixel shaders, vertex shaders and the
// texture unit's batched path all work on this many lanes at once, stored as
// structure of arrays (component-major: value[c][lane]).
//
// A pixel batch is an 8 x 8 block of pixels, row by row: lane = 8 dy + dx, so
// 8 consecutive lanes are 8 consecutive pixels of one row.  A 2 x 2 quad is
// lanes {l, l ^ 1, l ^ 8, l ^ 9}.  A batch of fewer quads puts quad slot q
// (0..15) where the full block has its q-th quad (quads row by row) and marks
// the lanes of unused slots off in its lane mask.  This file is the one place
// that knows the mapping.
#pragma once

#include <cstdint>

namespace gpu {

constexpr int kBatchLanes = 64;

constexpr int kBlockWidth = 8;   // pixels per row of a pixel batch
constexpr int kQuadSlots = 16;   // 2 x 2 quads per pixel batch
constexpr int kLaneRight = 1;    // lane ^ kLaneRight: the quad's other pixel in the row
constexpr int kLaneBelow = 8;    // lane ^ kLaneBelow: the quad's other pixel in the column

constexpr int laneX(int lane) { return lane & (kBlockWidth - 1); }
constexpr int laneY(int lane) { return lane / kBlockWidth; }
constexpr int laneAt(int x, int y) { return y * kBlockWidth + x; }

// The top-left lane of the quad that holds a lane.
constexpr int quadTopLeft(int lane) { return lane & ~(kLaneRight | kLaneBelow); }

// The top-left lane of quad slot q.
constexpr int quadSlotLane(int slot) { return (slot / 4) * 2 * kBlockWidth + (slot % 4) * 2; }

// Corner c of quad slot q: bit 0 of c is right, bit 1 below.
constexpr int quadCornerLane(int slot, int corner) {
  return quadSlotLane(slot) + (corner & 1) * kLaneRight + (corner >> 1) * kLaneBelow;
}

// The four lanes of quad slot q, and of slots 0 .. count - 1.
constexpr uint64_t quadSlotMask(int slot) { return uint64_t(0x303) << quadSlotLane(slot); }
constexpr uint64_t quadSlotsMask(int count) {
  uint64_t mask = 0;
  for (int q = 0; q < count; ++q) mask |= quadSlotMask(q);
  return mask;
}

constexpr uint64_t kAllLanes = ~uint64_t(0);

}  // namespace gpu
