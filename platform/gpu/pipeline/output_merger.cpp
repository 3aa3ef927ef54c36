// Sections: resolving the draw's targets; the depth test; blending; writing.
#include "output_merger.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <cpuid.h>
#include <emmintrin.h>

#include "output_rows.h"

namespace gpu::pipeline {

namespace {

bool cpuPrefetchesForWrite() {
  unsigned a, b, c, d;
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
}

// The row writers store into a block's lines, so they are asked for with intent
// to write where the CPU can: a line another core holds a
// copy of (the rows at the edge of another thread's band, which it read or its
// prefetchers fetched) is taken from it while blocks are shaded, instead of when
// a row store reaches it.
const bool prefetchesForWrite = cpuPrefetchesForWrite();

bool isFloatFormat(TexelFormat format) {
  return format == TexelFormat::RGBA32Float || format == TexelFormat::RG32Float ||
         format == TexelFormat::R32Float;
}

bool isColorFormat(TexelFormat format) {
  return format != TexelFormat::Unknown && format < TexelFormat::Count && !formatInfo(format).isDepth;
}

bool compare(CompareFunc func, auto incoming, auto stored) {
  switch (func) {
    case CompareFunc::Never: return false;
    case CompareFunc::Less: return incoming < stored;
    case CompareFunc::Equal: return incoming == stored;
    case CompareFunc::LessEqual: return incoming <= stored;
    case CompareFunc::Greater: return incoming > stored;
    case CompareFunc::NotEqual: return incoming != stored;
    case CompareFunc::GreaterEqual: return incoming >= stored;
    case CompareFunc::Always: break;
  }
  return true;
}

constexpr uint32_t kDepth24Max = 0xFFFFFF;
constexpr uint32_t kDepth24Mask = 0xFFFFFF;

using LaneValues = float[4][kBatchLanes];

// The factor for channel c of every lane (channel 3 is alpha: the colour
// factors read their alpha variant there).  One loop per factor, chosen once
// per batch, so the lanes run without a branch.
void blendFactor(BlendFactor factor, int c, const LaneValues& src, const LaneValues& dst,
                 const float constant[4], float* __restrict out) {
  const bool alpha = c == 3;
  auto fill = [&](float v) {
    for (int l = 0; l < kBatchLanes; ++l) out[l] = v;
  };
  auto copy = [&](const float* __restrict from) {
    for (int l = 0; l < kBatchLanes; ++l) out[l] = from[l];
  };
  auto invert = [&](const float* __restrict from) {
    for (int l = 0; l < kBatchLanes; ++l) out[l] = 1 - from[l];
  };
  switch (factor) {
    case BlendFactor::Zero: return fill(0);
    case BlendFactor::One: return fill(1);
    case BlendFactor::SrcColor: return copy(src[c]);
    case BlendFactor::InvSrcColor: return invert(src[c]);
    case BlendFactor::SrcAlpha: return copy(src[3]);
    case BlendFactor::InvSrcAlpha: return invert(src[3]);
    case BlendFactor::DestAlpha: return copy(dst[3]);
    case BlendFactor::InvDestAlpha: return invert(dst[3]);
    case BlendFactor::DestColor: return copy(dst[c]);
    case BlendFactor::InvDestColor: return invert(dst[c]);
    case BlendFactor::SrcAlphaSat:
      if (alpha) return fill(1);
      for (int l = 0; l < kBatchLanes; ++l) out[l] = std::min(src[3][l], 1 - dst[3][l]);
      return;
    case BlendFactor::BlendFactor: return fill(constant[c]);
    case BlendFactor::InvBlendFactor: return fill(1 - constant[c]);
  }
  fill(0);
}

void blendOp(BlendOp op, const float* __restrict s, const float* __restrict fs, const float* __restrict d,
             const float* __restrict fd, float* __restrict out) {
  switch (op) {
    case BlendOp::Add:
      for (int l = 0; l < kBatchLanes; ++l) out[l] = s[l] * fs[l] + d[l] * fd[l];
      return;
    case BlendOp::Subtract:
      for (int l = 0; l < kBatchLanes; ++l) out[l] = s[l] * fs[l] - d[l] * fd[l];
      return;
    case BlendOp::RevSubtract:
      for (int l = 0; l < kBatchLanes; ++l) out[l] = d[l] * fd[l] - s[l] * fs[l];
      return;
    case BlendOp::Min:
      for (int l = 0; l < kBatchLanes; ++l) out[l] = std::min(s[l], d[l]);
      return;
    case BlendOp::Max:
      for (int l = 0; l < kBatchLanes; ++l) out[l] = std::max(s[l], d[l]);
      return;
  }
}

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The rows of a block (bytes of a lane mask, lanes.h) whose 8 lanes are all
// set, without a loop over the rows: the top bit of each such byte.  A byte's
// top bit is set in notFull when any of its lanes is off.
uint64_t wholeRowTops(uint64_t live) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kTop = 0x8080808080808080ull;
  const uint64_t off = ~live;
  const uint64_t notFull = (((off & kLow7) + kLow7) | off) & kTop;
  return ~notFull & kTop;
}

// Those rows as bits 0..7 (the multiply gathers bits 0, 8, ..., 56 into the top
// byte), and as their lanes.
unsigned rowBits(uint64_t tops) { return unsigned(((tops >> 7) * 0x0102040810204080ull) >> 56); }
uint64_t rowLanes(uint64_t tops) { return (tops >> 7) * 0xFF; }

}  // namespace

// --- resolving ---------------------------------------------------------------

bool OutputMerger::prepare(const DrawState& state) {
  targetCount_ = 0;
  targetRect_ = PixelRect{0, 0, INT_MAX, INT_MAX};
  auto fitTarget = [&](const Image& image, int mip) {
    targetRect_.x1 = std::min(targetRect_.x1, image.width(mip));
    targetRect_.y1 = std::min(targetRect_.y1, image.height(mip));
  };

  bool written[kMaxRenderTargets] = {};
  if (state.pixelShader != nullptr) {
    for (const ShaderIoVariable& output : state.pixelShader->outputs()) {
      if (output.location >= 0 && output.location < kMaxRenderTargets) written[output.location] = true;
    }
  }
  for (int slot = 0; slot < kMaxRenderTargets; ++slot) {
    const TargetBinding& binding = state.renderTargets[slot];
    Image* image = binding.image;
    if (image == nullptr || binding.mip < 0 || binding.mip >= image->mipLevels()) continue;
    if (!isColorFormat(image->format())) continue;
    fitTarget(*image, binding.mip);
    if (!written[slot]) continue;
    const RenderTargetBlend& blend = state.blend.targets[state.blend.independentBlend ? slot : 0];
    if ((blend.writeMask & 0xF) == 0) continue;
    ColorTarget& target = targets_[targetCount_++];
    target.base = image->data(binding.mip);
    target.pitch = image->rowPitch(binding.mip);
    target.info = &image->info();
    target.format = image->format();
    target.bytesPerTexel = target.info->bytesPerTexel;
    target.source = slot;
    target.floatFormat = isFloatFormat(target.format);
    target.blend = blend;
    target.readsDest = blend.enable || (blend.writeMask & 0xF) != 0xF;
    target.rowWritable = rowWritable(target);
  }
  for (int c = 0; c < 4; ++c) {
    blendFactor_[c] = state.blend.blendFactor[c];
    blendFactorClamped_[c] = clamp01(state.blend.blendFactor[c]);
  }

  depthBase_ = nullptr;
  const TargetBinding& depth = state.depthTarget;
  if (depth.image != nullptr && depth.mip >= 0 && depth.mip < depth.image->mipLevels() &&
      (depth.image->format() == TexelFormat::D24UnormS8Uint ||
       depth.image->format() == TexelFormat::D32Float)) {
    fitTarget(*depth.image, depth.mip);
    if (state.depth.enable) {
      depthBase_ = depth.image->data(depth.mip);
      depthPitch_ = depth.image->rowPitch(depth.mip);
      depthFormat_ = depth.image->format();
      depthFunc_ = state.depth.func;
      depthWrite_ = state.depth.write;
    }
  }
  // Depth is clamped to the viewport's range before it is tested.
  depthMin_ = std::min(state.viewport.minDepth, state.viewport.maxDepth);
  depthMax_ = std::max(state.viewport.minDepth, state.viewport.maxDepth);
  takesScaledOutputs_ = depthBase_ == nullptr && targetCount_ > 0;
  for (int t = 0; t < targetCount_; ++t)
    takesScaledOutputs_ &= targets_[t].rowWritable && targets_[t].format == TexelFormat::RGBA32Float;
  sole_ = {};
  if (depthBase_ == nullptr && targetCount_ == 1 && targets_[0].rowWritable) {
    const ColorTarget& t = targets_[0];
    sole_ = {t.base, t.pitch, t.bytesPerTexel, t.source, t.format == TexelFormat::RGBA32Float, prefetchesForWrite};
  }
  return targetCount_ > 0 || depthBase_ != nullptr;
}

// --- depth test --------------------------------------------------------------

// Tests the live lanes, clears those that fail, writes depth where allowed.
uint64_t OutputMerger::depthTest(const PixelBatch& batch, const LaneSet& lanes, uint64_t live) const {
  uint64_t passed = 0;
  for (uint64_t rest = live; rest != 0; rest &= rest - 1) {
    const int l = __builtin_ctzll(rest);
    const float z = std::clamp(batch.fragCoord[2][l], depthMin_, depthMax_);
    uint8_t* texel = depthBase_ + size_t(lanes.originY + lanes.dy[l]) * depthPitch_;
    bool pass;
    if (depthFormat_ == TexelFormat::D32Float) {
      float* stored = reinterpret_cast<float*>(texel) + (lanes.originX + lanes.dx[l]);
      pass = compare(depthFunc_, z, *stored);
      if (pass && depthWrite_) *stored = z;
    } else {
      uint32_t* stored = reinterpret_cast<uint32_t*>(texel) + (lanes.originX + lanes.dx[l]);
      const uint32_t incoming = uint32_t(std::lrint(double(z) * kDepth24Max));
      pass = compare(depthFunc_, incoming, *stored & kDepth24Mask);
      if (pass && depthWrite_) *stored = (*stored & ~kDepth24Mask) | incoming;
    }
    if (pass) passed |= uint64_t(1) << l;
  }
  return passed;
}

// --- writing -----------------------------------------------------------------

// Opaque float4 and unorm8 targets: each fully live row of a full block is
// one row store of 8 consecutive texels; other lanes go one texel at a time.
void OutputMerger::writeRows(const ColorTarget& target, const PixelBatch& batch, const LaneSet& lanes,
                             uint64_t live) const {
  const LaneRows& src = batch.outputs[target.source];
  const bool floats = target.format == TexelFormat::RGBA32Float;
  const bool swap = target.format == TexelFormat::BGRA8Unorm;
  uint64_t rest = live;
  if (lanes.fullBlock) {
    const uint64_t tops = wholeRowTops(live);
    const unsigned fullRows = rowBits(tops);  // bit y: row y wholly live
    rest &= ~rowLanes(tops);
    uint8_t* first = target.base + size_t(lanes.originY) * target.pitch + size_t(lanes.originX) * target.bytesPerTexel;
    if (floats) {
      storeBlockRowsFloat4(src, fullRows, first, target.pitch);
    } else {
      storeBlockRowsUnorm8(src, fullRows, swap, first, target.pitch);
    }
  }
  for (; rest != 0; rest &= rest - 1) {
    const int l = __builtin_ctzll(rest);
    uint8_t* texel = target.base + size_t(lanes.originY + lanes.dy[l]) * target.pitch +
                     size_t(lanes.originX + lanes.dx[l]) * target.bytesPerTexel;
    if (floats) {
      float* f = reinterpret_cast<float*>(texel);
      f[0] = src[0][l], f[1] = src[1][l], f[2] = src[2][l], f[3] = src[3][l];
    } else {
      const float value[4] = {clamp01(src[0][l]), clamp01(src[1][l]), clamp01(src[2][l]), clamp01(src[3][l])};
      target.info->encode(value, texel);
    }
  }
}

// A full block with every lane live: all eight rows stored whole, as
// writeRows stores them.
void OutputMerger::storeWholeBlock(const ColorTarget& target, const PixelBatch& batch, const LaneSet& lanes) const {
  const LaneRows& src = batch.outputs[target.source];
  uint8_t* first = target.base + size_t(lanes.originY) * target.pitch + size_t(lanes.originX) * target.bytesPerTexel;
  if (batch.scaledRows != nullptr && target.source == batch.scaledOutput) {
    storeBlockFloat4Scaled(*reinterpret_cast<const LaneRows*>(batch.scaledRows), batch.outputScale, first,
                           target.pitch);
  } else if (target.format == TexelFormat::RGBA32Float) {
    storeBlockRowsFloat4(src, 0xFF, first, target.pitch);
  } else {
    storeBlockRowsUnorm8(src, 0xFF, target.format == TexelFormat::BGRA8Unorm, first, target.pitch);
  }
}

// Every other case, in component-major lane arrays: sources (clamped for
// unorm targets), destinations decoded through the format table when blending
// or masking needs them, blended, masked, and encoded back per texel.
void OutputMerger::writeGeneral(const ColorTarget& target, const PixelBatch& batch,
                                const LaneSet& lanes, uint64_t live) const {
  const RenderTargetBlend& blend = target.blend;
  const float* constant = target.floatFormat ? blendFactor_ : blendFactorClamped_;
  alignas(64) LaneValues s;
  alignas(64) LaneValues d;
  alignas(64) LaneValues result;
  uint8_t* texels[kBatchLanes];
  for (uint64_t rest = live; rest != 0; rest &= rest - 1) {
    const int l = __builtin_ctzll(rest);
    texels[l] = target.base + size_t(lanes.originY + lanes.dy[l]) * target.pitch +
                size_t(lanes.originX + lanes.dx[l]) * target.bytesPerTexel;
  }
  const LaneValues& src = batch.outputs[target.source];
  for (int c = 0; c < 4; ++c) {
    const float* __restrict from = src[c];
    float* __restrict to = s[c];
    if (target.floatFormat) {
      for (int l = 0; l < kBatchLanes; ++l) to[l] = from[l];
    } else {
      for (int l = 0; l < kBatchLanes; ++l) to[l] = clamp01(from[l]);
    }
  }

  LaneValues* out = &s;
  if (target.readsDest) {
    std::memset(d, 0, sizeof d);
    for (uint64_t rest = live; rest != 0; rest &= rest - 1) {
      const int l = __builtin_ctzll(rest);
      float texel[4];
      target.info->decode(texels[l], texel);
      for (int c = 0; c < 4; ++c) d[c][l] = texel[c];
    }
    if (blend.enable) {
      alignas(64) float fs[kBatchLanes];
      alignas(64) float fd[kBatchLanes];
      for (int c = 0; c < 4; ++c) {
        const bool alpha = c == 3;
        blendFactor(alpha ? blend.srcAlpha : blend.src, c, s, d, constant, fs);
        blendFactor(alpha ? blend.destAlpha : blend.dest, c, s, d, constant, fd);
        blendOp(alpha ? blend.opAlpha : blend.op, s[c], fs, d[c], fd, result[c]);
      }
      out = &result;
    }
    for (int c = 0; c < 4; ++c) {
      if (!(blend.writeMask & (1u << c))) std::memcpy((*out)[c], d[c], sizeof d[c]);
    }
  }
  for (uint64_t rest = live; rest != 0; rest &= rest - 1) {
    const int l = __builtin_ctzll(rest);
    const float texel[4] = {(*out)[0][l], (*out)[1][l], (*out)[2][l], (*out)[3][l]};
    target.info->encode(texel, texels[l]);
  }
}

namespace {

// Lanes in use, covered and not discarded.  A lane's covered byte kept where
// it is not discarded (the minimum with 0xFF) and dropped to 0 where it is is
// nonzero exactly for the live lanes.
uint64_t liveLanes(const PixelBatch& batch, uint64_t laneMask) {
  uint64_t off = 0;
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int l = 0; l < kBatchLanes; l += 16) {
    const __m128i covered = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.mask + l));
    const __m128i discarded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.discarded + l));
    const __m128i kept = _mm_min_epu8(covered, _mm_cmpeq_epi8(discarded, zero));
    off |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(kept, zero)))) << l;
  }
  return ~off & laneMask;
}

}  // namespace

bool OutputMerger::rowWritable(const ColorTarget& target) const {
  if (target.readsDest || !rowWriters_) return false;
  return target.format == TexelFormat::RGBA32Float || target.format == TexelFormat::RGBA8Unorm ||
         target.format == TexelFormat::BGRA8Unorm;
}

namespace {

void prefetchRowsForRead(const uint8_t* row, size_t pitch, size_t last) {
#pragma GCC unroll 8
  for (int y = 0; y < kBlockWidth; ++y, row += pitch) {
    _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + last), _MM_HINT_T0);
  }
}

}  // namespace

void OutputMerger::prefetchEachTarget(int x, int y) const {
  for (int t = 0; t < targetCount_; ++t) {
    const ColorTarget& target = targets_[t];
    if (!target.rowWritable) continue;
    const size_t last = size_t(kBlockWidth) * target.bytesPerTexel - 1;
    const uint8_t* first = target.base + size_t(y) * target.pitch + size_t(x) * target.bytesPerTexel;
    if (prefetchesForWrite) {
      prefetchRowsForWrite(first, target.pitch, last);
    } else {
      prefetchRowsForRead(first, target.pitch, last);
    }
  }
}

void OutputMerger::merge(const PixelBatch& batch, const LaneSet& lanes) const {
  mergeLive(batch, lanes, liveLanes(batch, lanes.laneMask));
}

void OutputMerger::mergeEveryLaneOfEach(const PixelBatch& batch, const LaneSet& lanes) const {
  mergeLive(batch, lanes, lanes.laneMask);
}

__attribute__((always_inline)) inline void OutputMerger::mergeLive(const PixelBatch& batch, const LaneSet& lanes,
                                                                   uint64_t live) const {
  if (depthBase_ != nullptr) live = depthTest(batch, lanes, live);
  if (live == 0) return;
  const bool wholeBlock = lanes.fullBlock && live == kAllLanes;
  for (int t = 0; t < targetCount_; ++t) {
    const ColorTarget& target = targets_[t];
    if (target.rowWritable && wholeBlock) {
      storeWholeBlock(target, batch, lanes);
    } else if (target.rowWritable) {
      writeRows(target, batch, lanes, live);
    } else {
      writeGeneral(target, batch, lanes, live);
    }
  }
}

}  // namespace gpu::pipeline
