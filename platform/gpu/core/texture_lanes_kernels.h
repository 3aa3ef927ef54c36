// The interface between the lane-group fetch (texture_lanes.cpp) and its SIMD
// kernels, one set per instruction set (texture_lanes_sse2.cpp, _avx2.cpp,
// _avx512.cpp).
//
// Plain data and function pointers only: the kernels' translation units are
// compiled for different CPUs and must not share inline code with the rest of
// the program (the linker would keep one copy of it, possibly the AVX2 one).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {
namespace lanes {

// Texel encodings the kernels decode themselves; anything else goes through
// the format's decode function.
enum class TexelCode : uint8_t { Float4, Rgba8, Bgra8, Decode };

// Values of gpu::AddressMode.
enum class Address : uint8_t { Wrap, Mirror, Clamp, Border, MirrorOnce };

struct Axis {
  int32_t size = 1;
  int32_t powerOfTwoMask = -1;  // size - 1 when size is a power of two, else -1
  Address mode = Address::Clamp;
  bool normalized = true;       // coordinates are multiplied by the size (else texel coordinates)
  float scale = 1.0f;           // the size as a float
  float reciprocal = 1.0f;      // 1 / size, for wrapping sizes other than powers of two
  float mirrorReciprocal = 0.5f;  // 1 / (2 size)
  // A span read in place: when (i & spanMask) < spanStarts, indices i .. i + n
  // address to (i & spanMask) + 0 .. n, all inside, where n is the kernel's
  // lane count for x and 1 for y.  spanStarts 0: never (a period that is not a
  // power of two, or fewer than n + 1 texels).
  int32_t spanMask = 0;
  uint32_t spanStarts = 0;
};

// One mip level with the sampler's addressing, resolved once per bind or batch.
// Every texel of the level is within 2^31 bytes of texels, so byte offsets are
// 32-bit integers.
struct Level {
  const uint8_t* texels = nullptr;
  int32_t rowPitch = 0;
  int32_t texelShift = 4;  // log2 of the bytes per texel
  Axis x, y;
  TexelCode code = TexelCode::Float4;
  bool linear = true;
  void (*decode)(const uint8_t* texel, float rgba[4]) = nullptr;
  float border[4] = {0, 0, 0, 0};
  // Too big to stay in a cache (levelReadFromMemory): a run of blocks of
  // spans asks for their lower rows ahead.
  bool rowsFromMemory = true;
};

// groups x 8 lanes (groups <= kMaxGroups): lane l reads u[l], v[l] (all
// readable) and, when bit l of mask is set, writes out[c * stride + l] for
// c = 0..3.
constexpr int kMaxGroups = 8;
using GroupFetch = void (*)(const Level& level, const float* u, const float* v, uint64_t mask, int groups,
                            float* out, ptrdiff_t stride);

// What proved a call of whole float spans (a block or a run, read without
// noting each span) to be one: its coordinates' repeating bits, every lane's
// split, or nothing (it is read part by part).
enum class SpanProof : uint8_t { None, EqualBits, EveryLane };
using SpanProofOf = SpanProof (*)(const Level& level, const float* u, const float* v, uint64_t mask, int groups);

// Where the next block of a run of blocks left to right is expected: its
// lane 0's fixed-point coordinates (none yet: not valid).
struct BlockGuess {
  int32_t t = 0, s = 0;
  bool valid = false;
  // Kept by LaneFetch::fetchBlockGuessing across the guessed fetch: the calls
  // in a row whose guess missed, and the calls left that go without a guess.
  uint8_t misses = 0, resting = 0;
};

// 8 whole groups of linear float texels read as the block the guess names,
// before the coordinates are known, then checked against them: true when the
// coordinates are that block, read in place; false, with out to be written
// again, otherwise.  The guess is then the block to the right of theirs.
using GuessedBlockFetch = bool (*)(const Level& level, const float* u, const float* v, float* out, ptrdiff_t stride,
                                   BlockGuess& guess);

struct Kernels {
  int lanes;  // lanes the kernels fetch at once
  struct Table {
    GroupFetch fetch[4][2];  // [TexelCode][linear]
    SpanProofOf proof[4][2];  // what fetch reads a call by (for tests)
    GuessedBlockFetch guessedBlock;  // for linear float texels
  };
  Table plain;
  Table border;  // either axis in border mode
};

const Kernels& sse2Kernels();
const Kernels& avx2Kernels();
#if defined(__x86_64__)
const Kernels& avx512Kernels();  // 64-bit builds only
#endif

}  // namespace lanes
}  // namespace gpu
