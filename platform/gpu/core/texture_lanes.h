// The texture unit's lane-group fetch: up to 8 lanes sampled at once, results
// in structure-of-arrays form, bit for bit what gpu::sample gives lane by lane.
//
// This is the entry point for batched callers (the shader executor through
// gpu::sampleBatch, and compiled kernels' tex2D over a group of threads):
//
//   gpu::LaneFetch fetch(view, sampler);          // once per bind or batch
//   fetch.fetch(u, v, mask, out, stride);         // per group of 8 lanes
//
// Lane l reads u[l] and v[l] (8 readable floats each; lanes that are off may
// hold anything) and, when bit l of mask is set, writes out[c * stride + l] for
// the components c = 0..3 (missing channels as the format decodes them).  Lanes
// that are off are not written.
//
// Work is done 8 lanes wide with AVX2 (spans and row windows on 512-bit
// registers where the CPU has AVX-512) or 4 wide with SSE2, chosen once at start-up from the CPU; each
// is callable explicitly (tests compare them).  Formats
// RGBA32Float, RGBA8Unorm and BGRA8Unorm are decoded in the kernels, other
// formats through their decode function; every address mode and both filters
// are vectorised.  When a group's 8 lanes share one weight pair and one row pair
// and hit consecutive columns (a span of a row at texel corners, for example),
// each texel is loaded once and shared by neighbouring lanes: float texels in
// place when the span stays inside the level or only its rows cross a seam or
// an edge (each row addressed once), and with AVX-512 across a wrap seam too
// (the columns after it from the start of the row), other formats (across a
// seam or an edge too) through a staging row.  A call's spans are read after all its
// groups' coordinates are split; a call whose groups are one block of float
// spans in place (group g the span g rows below group 0) or one run of them
// along a row (group g 8 g columns on) is proved one from the bits its
// coordinates repeat where they do (a block's u in every group, one v per group
// or per run), else from every lane's split, and its rows read without noting
// each span (with AVX-512 a block's rows each loaded once, for the span above
// and the span below, and a run's rows in whole 64-byte lines, shifted
// into place in registers, the products shared by neighbouring lanes where a
// row's two weights are one number); when group 0 alone crosses a seam or an edge (the first
// span of a row, the top of a column of blocks) it goes on its own and the
// others are still read so (with AVX-512 a run whose first texel is a wrapping
// row's last is read whole, that texel from the row's last line).  A group on one row pair with one
// vertical weight whose columns lie within a window of 8 texels inside the
// level (an enlarged row) addresses its rows once and takes its texels from
// that window (texture_lanes_row_window.h); with AVX-512, float texels straight
// from the window's registers, a whole call that is a block of such rows (every
// group's u group 0's bit for bit) with group 0's columns and weights for all,
// and a whole run along one row two groups to a window of 16 lanes.  Blends between mip levels and levels of 2 GB
// or more go lane by lane through gpu::sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "texture_lanes_kernels.h"
#include "texture_unit.h"

namespace gpu {

constexpr int kLaneGroup = 8;

// In the order of what they need: each needs the CPU features of those before
// it.  Avx512 (F, VL and DQ) is built into 64-bit programs only.
enum class LaneIsa : uint8_t { Sse2, Avx2, Avx512 };

// The instruction set the fetch uses, chosen once from the CPU.
LaneIsa bestLaneIsa();
bool laneIsaSupported(LaneIsa isa);

// Whether a level of `bytes` is read mostly from memory rather than from a
// cache: bigger than kCachedLevelBytes, which the last-level caches of the
// machines this runs on hold beside a frame's other images (a virtual
// machine may report its host's whole cache, so the size is not asked).
constexpr size_t kCachedLevelBytes = size_t{8} << 20;
bool levelReadFromMemory(size_t bytes);

class LaneFetch {
 public:
  // Reads zero everywhere (an unbound texture).
  LaneFetch() = default;
  // Resolves the level, format, filter and addressing for one level of detail
  // shared by every lane (lod 0 is what a sampler without mips or LOD reads).
  LaneFetch(const ImageView& view, const SamplerDesc& sampler, float lod = 0.0f);
  // The same with a given instruction set (which must be supported).
  LaneFetch(const ImageView& view, const SamplerDesc& sampler, float lod, LaneIsa isa);

  void fetch(const float* u, const float* v, unsigned mask, float* out, ptrdiff_t stride) const {
    fetchGroups(u, v, mask & 0xFFu, 1, out, stride);
  }

  // groups (at most 8) consecutive groups of 8 lanes in one call: group g is lanes 8g .. 8g + 7
  // of u, v and out, with bits 8g .. 8g + 7 of mask.
  void fetchGroups(const float* u, const float* v, uint64_t mask, int groups, float* out, ptrdiff_t stride) const {
    if (kernel_)
      kernel_(level_, u, v, mask, groups, out, stride);
    else
      fetchEachLane(u, v, mask, groups, out, stride);
  }

  // Eight whole groups, as fetchGroups(u, v, ~0, 8, out, stride) reads them;
  // linear float texels are first read as the block guess names
  // (lanes::GuessedBlockFetch), which a caller running blocks left to right
  // keeps from call to call.  out is written before u and v are read: it must
  // not overlap them.  Blocks that are no spans a block apart (a picture
  // enlarged) miss every guess, and each miss reads a block for nothing: after
  // kGuessMisses misses in a row the next kGuessRest calls go without one.
  void fetchBlockGuessing(const float* u, const float* v, float* out, ptrdiff_t stride,
                          lanes::BlockGuess& guess) const {
    if (!fetchGuessedBlock(u, v, out, stride, guess)) fetchGroups(u, v, ~0ull, lanes::kMaxGroups, out, stride);
  }

  // Only the guess's read of fetchBlockGuessing: false when the block is not
  // one it reads, or the guess rests, and the caller then reads the groups
  // (which write all of out).
  bool fetchGuessedBlock(const float* u, const float* v, float* out, ptrdiff_t stride,
                         lanes::BlockGuess& guess) const {
    if (guessed_ == nullptr) return false;
    if (guess.resting == 0) {
      const int misses = guess.valid ? guess.misses + 1 : guess.misses;  // a call with no guess misses none
      if (guessed_(level_, u, v, out, stride, guess)) {
        guess.misses = 0;
        guess.resting = 0;
        return true;
      }
      const bool rest = misses >= kGuessMisses;
      guess.misses = rest ? 0 : static_cast<uint8_t>(misses);
      guess.resting = rest ? kGuessRest : 0;
    } else if (--guess.resting == 0) {
      guess.valid = false;  // made calls ago: the next call makes a new one
    }
    return false;
  }
  static constexpr int kGuessMisses = 2;
  static constexpr uint8_t kGuessRest = 32;

  // False when lanes go one by one through gpu::sample (see the top of this file).
  bool vectorised() const { return kernel_ != nullptr; }

  // What fetchGroups would read these groups by as one block or run of spans,
  // reading nothing (for tests): None when it would go part by part.
  lanes::SpanProof spanProof(const float* u, const float* v, uint64_t mask, int groups) const;

 private:
  void fetchEachLane(const float* u, const float* v, uint64_t mask, int groups, float* out, ptrdiff_t stride) const;

  lanes::Level level_;
  lanes::GroupFetch kernel_ = nullptr;
  lanes::SpanProofOf proof_ = nullptr;
  lanes::GuessedBlockFetch guessed_ = nullptr;
  ImageView view_;
  SamplerDesc sampler_;
  float lod_ = 0.0f;
};

// gpu::sampleBatch's lanes through a fetch resolved beforehand (for lanes that
// all read its level of detail): n lanes (n <= kBatchLanes), mask bytes (may be
// null: all lanes), out component-major with kBatchLanes per component.
void sampleBatch(const LaneFetch& fetch, int n, const float* u, const float* v, const uint8_t* mask, float* out);

// One group of up to 8 lanes with a level of detail per lane (lod may be null: 0).
// Lanes sharing one level and filter are fetched together.
void sampleLanes(const ImageView& view, const SamplerDesc& sampler, const float* u, const float* v,
                 const float* lod, unsigned mask, float* out, ptrdiff_t stride);

}  // namespace gpu
