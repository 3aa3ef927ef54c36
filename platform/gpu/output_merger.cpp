// Sections: resolving the draw's targets; the depth test; blending; writing.
#include "output_merger.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace gpu::pipeline {

namespace {

bool isFloatFormat(TexelFormat format) {
  return format == TexelFormat::RGBA32Float || format == TexelFormat::RG32Float ||
         format == TexelFormat::R32Float;
}

bool isColorFormat(TexelFormat format) {
  // The range checks come first so that formatInfo is asked only about formats between Unknown and
  // Count.
  return format != TexelFormat::Unknown && format < TexelFormat::Count && !formatInfo(format).isDepth;
}

// The incoming value is the left operand, so Less passes a fragment nearer zero than the stored
// depth. Used with floats for D32Float and with integers for the 24-bit format. If a float operand
// is NaN, only NotEqual and Always pass.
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

// The same number in two roles: the scale that maps depth 1.0 to the largest 24-bit value, and the
// mask that selects the depth bits of a stored word.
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
      // The colour channels take the smaller of source alpha and the room left in destination
      // alpha: with source alpha 0.75 and destination alpha 0.5 the factor is 0.5. The alpha
      // channel uses 1, returned above.
      for (int l = 0; l < kBatchLanes; ++l) out[l] = std::min(src[3][l], 1 - dst[3][l]);
      return;
    case BlendFactor::BlendFactor: return fill(constant[c]);
    case BlendFactor::InvBlendFactor: return fill(1 - constant[c]);
  }
  fill(0);
}

// Combines one channel over the whole batch. Min and Max ignore both factors. out must not overlap
// the inputs, as the restrict qualifiers promise the compiler.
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

}  // namespace

// --- resolving ---------------------------------------------------------------

bool OutputMerger::prepare(const DrawState& state) {
  targetCount_ = 0;
  // Starts unbounded and shrinks to the area common to the bound targets: a 1920 x 1080 colour
  // image with a 1024 x 1024 depth image leaves 1024 x 1080 cut to 1024 x 1024.
  targetRect_ = PixelRect{0, 0, INT_MAX, INT_MAX};
  auto fitTarget = [&](const Image& image, int mip) {
    targetRect_.x1 = std::min(targetRect_.x1, image.width(mip));
    targetRect_.y1 = std::min(targetRect_.y1, image.height(mip));
  };

  // Marks the slots the pixel shader outputs to. Without a pixel shader none is marked, so no
  // colour target is set up and only depth can keep the draw going.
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
    // The rectangle shrinks before the checks on shader output and write mask, so a usable bound
    // target limits the draw's area even if nothing is written to it.
    fitTarget(*image, binding.mip);
    if (!written[slot]) continue;
    // Without independent blending, slot 0's state, its write mask included, applies to every
    // slot.
    const RenderTargetBlend& blend = state.blend.targets[state.blend.independentBlend ? slot : 0];
    if ((blend.writeMask & 0xF) == 0) continue;
    // Targets are packed without gaps, and source remembers the slot to read from the batch's
    // outputs. If only slots 0 and 2 qualify, targets_[1] has source 2.
    ColorTarget& target = targets_[targetCount_++];
    target.base = image->data(binding.mip);
    target.pitch = image->rowPitch(binding.mip);
    target.info = &image->info();
    target.format = image->format();
    target.bytesPerTexel = target.info->bytesPerTexel;
    target.source = slot;
    target.floatFormat = isFloatFormat(target.format);
    target.blend = blend;
    // The old texel is needed for blending and also for a partial write mask, since texels are
    // encoded whole and the masked channels must be put back.
    target.readsDest = blend.enable || (blend.writeMask & 0xF) != 0xF;
  }
  for (int c = 0; c < 4; ++c) {
    blendFactor_[c] = state.blend.blendFactor[c];
    // Both versions of the constant are kept because float and other targets can be bound in the
    // same draw; writeGeneral picks one per target.
    blendFactorClamped_[c] = clamp01(state.blend.blendFactor[c]);
  }

  // A null depthBase_ is what tells merge to skip the depth test. The other depth fields may then
  // hold values from an earlier draw and must not be read.
  depthBase_ = nullptr;
  const TargetBinding& depth = state.depthTarget;
  if (depth.image != nullptr && depth.mip >= 0 && depth.mip < depth.image->mipLevels() &&
      (depth.image->format() == TexelFormat::D24UnormS8Uint ||
       depth.image->format() == TexelFormat::D32Float)) {
    fitTarget(*depth.image, depth.mip);
    // With depth disabled the image still limits the rectangle, but it is neither tested nor
    // written, whatever the write flag says.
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
  // Ordering the two ends allows a reversed viewport: minDepth 1 and maxDepth 0 give the range 0
  // to 1. std::clamp requires its low bound not to exceed its high one.
  depthMax_ = std::max(state.viewport.minDepth, state.viewport.maxDepth);
  // False means there is neither a colour target to write nor a depth buffer to test. A draw that
  // only tests depth still returns true.
  return targetCount_ > 0 || depthBase_ != nullptr;
}

// --- depth test --------------------------------------------------------------

// Tests the live lanes, clears those that fail, writes depth where allowed.
// Returns the number of lanes still live.
int OutputMerger::depthTest(const PixelBatch& batch, const LaneSet& lanes, uint8_t* live) const {
  int remaining = 0;
  for (int l = 0; l < lanes.count; ++l) {
    // Dead lanes are skipped before their address is formed, so their texels are neither read nor
    // written.
    if (!live[l]) continue;
    const float z = std::clamp(batch.fragCoord[2][l], depthMin_, depthMax_);
    uint8_t* texel = depthBase_ + size_t(lanes.originY + lanes.dy[l]) * depthPitch_;
    bool pass;
    if (depthFormat_ == TexelFormat::D32Float) {
      float* stored = reinterpret_cast<float*>(texel) + (lanes.originX + lanes.dx[l]);
      pass = compare(depthFunc_, z, *stored);
      if (pass && depthWrite_) *stored = z;
    } else {
      uint32_t* stored = reinterpret_cast<uint32_t*>(texel) + (lanes.originX + lanes.dx[l]);
      // Depth is quantised before comparing, so Equal matches a value stored from the same depth.
      // The product of a float and a 24-bit integer fits exactly in a double, leaving one
      // rounding: 1.0 becomes 0xFFFFFF, and 0.5 gives 8388607.5, which rounds to 8388608 in the
      // default mode.
      const uint32_t incoming = uint32_t(std::lrint(double(z) * kDepth24Max));
      pass = compare(depthFunc_, incoming, *stored & kDepth24Mask);
      // Depth sits in the low 24 bits; the upper 8, the format's stencil part, are carried over
      // unchanged.
      if (pass && depthWrite_) *stored = (*stored & ~kDepth24Mask) | incoming;
    }
    // Stores exactly 0 or 1, which the whole-quad test in writeOpaqueFloat4 relies on.
    live[l] = pass;
    remaining += pass;
  }
  return remaining;
}

// --- writing -----------------------------------------------------------------

// The hot path: four floats stored as they are.  A quad's lanes are its
// pixels (x, y), (x+1, y), (x, y+1), (x+1, y+1), so a fully live quad is one
// 4 x 4 transpose from the batch's component-major layout into two pairs of
// adjacent texels.
void OutputMerger::writeOpaqueFloat4(const ColorTarget& target, const PixelBatch& batch,
                                     const LaneSet& lanes, const uint8_t* live) const {
  const float(&src)[4][kBatchLanes] = batch.outputs[target.source];
  for (int q = 0; q < lanes.count; q += 4) {
    // Addressed from the quad's first lane alone; the other three texels are reached by position,
    // to the right and one row down.
    float* row0 = reinterpret_cast<float*>(target.base + size_t(lanes.originY + lanes.dy[q]) * target.pitch) +
                  size_t(lanes.originX + lanes.dx[q]) * 4;
    uint32_t quadLive;
    std::memcpy(&quadLive, live + q, 4);
    // Compares four live flags at once. It matches only if each byte is exactly 1, so any other
    // nonzero flag would send the quad down the slower per-lane path.
    if (quadLive == 0x01010101u) {
      float* row1 = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(row0) + target.pitch);
#if defined(__SSE2__)
      __m128 r = _mm_loadu_ps(&src[0][q]), g = _mm_loadu_ps(&src[1][q]);
      __m128 b = _mm_loadu_ps(&src[2][q]), a = _mm_loadu_ps(&src[3][q]);
      _MM_TRANSPOSE4_PS(r, g, b, a);  // now the texels of lanes q .. q+3
      _mm_storeu_ps(row0, r);
      _mm_storeu_ps(row0 + 4, g);
      _mm_storeu_ps(row1, b);
      _mm_storeu_ps(row1 + 4, a);
#else
      for (int i = 0; i < 4; ++i) {
        float* texel = (i < 2 ? row0 : row1) + (i & 1) * 4;
        for (int c = 0; c < 4; ++c) texel[c] = src[c][q + i];
      }
#endif
      continue;
    }
    // A quad with one or more dead lanes is written lane by lane, so the texels of the dead ones
    // keep their contents. A wholly dead quad writes nothing.
    for (int i = 0; i < 4; ++i) {
      const int l = q + i;
      if (!live[l]) continue;
      float* texel = reinterpret_cast<float*>(target.base + size_t(lanes.originY + lanes.dy[l]) * target.pitch) +
                     size_t(lanes.originX + lanes.dx[l]) * 4;
      texel[0] = src[0][l];
      texel[1] = src[1][l];
      texel[2] = src[2][l];
      texel[3] = src[3][l];
    }
  }
}

// Every other case, in component-major lane arrays: sources (clamped for
// unorm targets), destinations decoded through the format table when blending
// or masking needs them, blended, masked, and encoded back per texel.
void OutputMerger::writeGeneral(const ColorTarget& target, const PixelBatch& batch,
                                const LaneSet& lanes, const uint8_t* live) const {
  const RenderTargetBlend& blend = target.blend;
  // The blend constant gets the same treatment as the sources below: clamped to 0..1 unless the
  // target is a float format.
  const float* constant = target.floatFormat ? blendFactor_ : blendFactorClamped_;
  alignas(64) LaneValues s;
  alignas(64) LaneValues d;
  alignas(64) LaneValues result;
  uint8_t* texels[kBatchLanes];
  for (int l = 0; l < lanes.count; ++l) {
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

  // out points at the values to encode: the sources themselves, or result once blending has run.
  LaneValues* out = &s;
  if (target.readsDest) {
    // The blend loops cover the whole batch, but only live lanes are decoded below; zeroing gives
    // the rest defined values.
    std::memset(d, 0, sizeof d);
    for (int l = 0; l < lanes.count; ++l) {
      if (!live[l]) continue;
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
        // Goes to a separate array because later channels still need the unblended s and d: alpha
        // factors read channel 3 in every pass. With SrcAlpha, InvSrcAlpha and Add, source 0.8 at
        // alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5.
        blendOp(alpha ? blend.opAlpha : blend.op, s[c], fs, d[c], fd, result[c]);
      }
      out = &result;
    }
    for (int c = 0; c < 4; ++c) {
      // Must follow blending, so that a masked channel ends with the old value and not a blended
      // one. A mask of 0x7 writes red, green and blue and puts the decoded alpha back.
      if (!(blend.writeMask & (1u << c))) std::memcpy((*out)[c], d[c], sizeof d[c]);
    }
  }
  for (int l = 0; l < lanes.count; ++l) {
    if (!live[l]) continue;
    const float texel[4] = {(*out)[0][l], (*out)[1][l], (*out)[2][l], (*out)[3][l]};
    target.info->encode(texel, texels[l]);
  }
}

// Depth comes first, since it narrows the live lanes that every colour target then shares. The
// function is const and changes only the target images, using what prepare set up, so prepare must
// have run for the draw.
void OutputMerger::merge(const PixelBatch& batch, const LaneSet& lanes) const {
  alignas(64) uint8_t live[kBatchLanes];
  {
    const uint8_t* __restrict mask = batch.mask;
    const uint8_t* __restrict discarded = batch.discarded;
    // Lanes the shader discarded are cleared before the depth test, so they leave no depth behind.
    // The result is 0 or 1, taken from the mask's lowest bit.
    for (int l = 0; l < kBatchLanes; ++l) live[l] = mask[l] & uint8_t(discarded[l] == 0);
  }
  // Depth writes have already happened inside depthTest; returning here only saves the colour work
  // when no lane survives.
  if (depthBase_ != nullptr && depthTest(batch, lanes, live) == 0) return;
  for (int t = 0; t < targetCount_; ++t) {
    const ColorTarget& target = targets_[t];
    // The fast path copies floats without reading the target, so it needs this exact format, no
    // blending and a full write mask. Other float formats take the general path.
    if (target.format == TexelFormat::RGBA32Float && !target.readsDest) {
      writeOpaqueFloat4(target, batch, lanes, live);
    } else {
      writeGeneral(target, batch, lanes, live);
    }
  }
}

}  // namespace gpu::pipeline
