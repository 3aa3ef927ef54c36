// Texture sampling, texel fetch and size queries, all through the texture unit.
//
// Implicit-LOD sampling takes the coarse derivatives of (u, v) in each 2x2
// quad, as hardware does.  When the LOD cannot change the result (one level and
// the same filter for minification and magnification) it is not computed.
#include "executor.h"

namespace gpu::spirv {

namespace {

bool lodMatters(const ImageView& view, const SamplerDesc& sampler) {
  return view.image && (view.mipLevels > 1 || sampler.minFilter != sampler.magFilter);
}

template <int W>
void computeLods(const ImageAccess& a, const ImageView& view, Frame& f, float* lod) {
  const float* u = rowF<W>(f, a.coordinate);
  const float* v = rowF<W>(f, a.coordinate + 1);
  if (a.implicitLod && W < kBatchLanes) {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) lod[l] = 0.0f;  // no quads: analysis keeps implicit LOD to pixel shaders
  } else if (a.implicitLod) {
    for (int q = 0; q < kQuadSlots; ++q) {  // W is one pixel batch
      const int l = quadSlotLane(q);
      const int right = l + kLaneRight, below = l + kLaneBelow;
      float value = computeLod(view, u[right] - u[l], v[right] - v[l], u[below] - u[l], v[below] - v[l]);
      // A quad half inside divergent control flow differences stale lanes; keep
      // the result a number so the texture unit can clamp it.
      if (!(value == value)) value = 0.0f;
      lod[l] = lod[right] = lod[below] = lod[below + kLaneRight] = value;
    }
  } else if (a.hasGrad) {
    const float* gx = rowF<W>(f, a.gradX);
    const float* gy = rowF<W>(f, a.gradY);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) lod[l] = computeLod(view, gx[l], gx[W + l], gy[l], gy[W + l]);
  } else if (a.hasLod) {
    std::memcpy(lod, rowF<W>(f, a.lod), sizeof(float) * W);
  } else {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) lod[l] = 0.0f;
  }
  if (a.hasBias) {
    const float* bias = rowF<W>(f, a.bias);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) lod[l] += bias[l];
  }
}

// The running lanes' flags for the texture unit, or nullptr when all run.
inline const uint8_t* sampleMask(Frame& f) {
  if (f.mask == ~0ull) return nullptr;
  f.prepareLaneMasks(kBatchLanes);
  return f.laneBytes;
}

template <int W>
__attribute__((noinline)) void imageSampleResolving(const Op& op, Frame& f);

// A fetch resolved for this access in the draw was resolved because its level
// of detail cannot matter with the draw's texture and sampler: the later
// batches of the draw go straight to it.
template <int W>
void imageSample(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) {
    if (f.fetches && f.fetches->resolved[op.aux]) {
      const ImageAccess& a = f.program->images[op.aux];
      sampleBatch(f.fetches->fetches[op.aux], W, rowF<W>(f, a.coordinate), rowF<W>(f, a.coordinate + 1), sampleMask(f),
                  rowF<W>(f, op.dst));
      return;
    }
  }
  imageSampleResolving<W>(op, f);
}

template <int W>
void imageSampleResolving(const Op& op, Frame& f) {
  const ImageAccess& a = f.program->images[op.aux];
  const ImageView& view = f.bindings->textures[a.textureSlot];
  const SamplerDesc* bound = f.bindings->samplers[a.samplerSlot];
  const SamplerDesc& sampler = bound ? *bound : defaultSampler();
  alignas(64) float lod[W];
  bool needLod = lodMatters(view, sampler);
  if (needLod) computeLods<W>(a, view, f, lod);
  const float* u = rowF<W>(f, a.coordinate);
  const float* v = rowF<W>(f, a.coordinate + 1);
  float* out = rowF<W>(f, op.dst);
  if constexpr (W == kBatchLanes) {
    const uint8_t* mask = sampleMask(f);
    if (f.fetches && !needLod)  // one level for every lane: resolved once per draw
      sampleBatch(f.fetches->of(op.aux, view, sampler), W, u, v, mask, out);
    else
      sampleBatch(view, sampler, W, u, v, needLod ? lod : nullptr, mask, out);
  } else {
    for (int l = 0; l < W; ++l) {
      if (!((f.mask >> l) & 1u)) continue;
      float rgba[4];
      sample(view, sampler, u[l], v[l], needLod ? lod[l] : 0.0f, rgba);
      for (int c = 0; c < 4; ++c) out[c * W + l] = rgba[c];
    }
  }
}

template <int W>
void imageFetch(const Op& op, Frame& f) {
  const ImageAccess& a = f.program->images[op.aux];
  const ImageView& view = f.bindings->textures[a.textureSlot];
  const int32_t* x = rowI<W>(f, a.coordinate);
  const int32_t* y = rowI<W>(f, a.coordinate + 1);
  const int32_t* mip = a.hasLod ? rowI<W>(f, a.lod) : nullptr;
  float* out = rowF<W>(f, op.dst);
  for (int l = 0; l < W; ++l) {
    if (!((f.mask >> l) & 1u)) continue;
    float rgba[4];
    load(view, x[l], y[l], mip ? mip[l] : 0, rgba);
    for (int c = 0; c < 4; ++c) out[c * W + l] = rgba[c];
  }
}

// Width and height of a level of the view; zero outside the view or unbound.
template <int W>
void imageQuerySize(const Op& op, Frame& f) {
  const ImageAccess& a = f.program->images[op.aux];
  const ImageView& view = f.bindings->textures[a.textureSlot];
  const int32_t* mip = a.hasLod ? rowI<W>(f, a.lod) : nullptr;
  int32_t* w = rowI<W>(f, op.dst);
  int32_t* h = rowI<W>(f, op.dst + 1);
  auto levelSize = [&view](int level, int32_t& width, int32_t& height) {
    bool valid = view.image && level >= 0 && level < view.mipLevels &&
                 view.mostDetailedMip + level < view.image->mipLevels();
    width = valid ? view.image->width(view.mostDetailedMip + level) : 0;
    height = valid ? view.image->height(view.mostDetailedMip + level) : 0;
  };
  int32_t first = mip ? mip[0] : 0;
  int32_t differ = 0;
  if (mip) {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) differ |= mip[l] ^ first;
  }
  if (!differ) {  // the usual case: one level for all lanes
    int32_t width, height;
    levelSize(first, width, height);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) {
      w[l] = width;
      h[l] = height;
    }
    return;
  }
  int known = 0;
  int32_t width = 0, height = 0;
  for (int l = 0; l < W; ++l) {
    int level = mip ? mip[l] : 0;
    if (level != known || l == 0) {
      known = level;
      levelSize(level, width, height);
    }
    w[l] = width;
    h[l] = height;
  }
}

template <int W>
void imageQueryLevels(const Op& op, Frame& f) {
  const ImageAccess& a = f.program->images[op.aux];
  const ImageView& view = f.bindings->textures[a.textureSlot];
  int32_t levels = view.image ? view.mipLevels : 0;
  int32_t* d = rowI<W>(f, op.dst);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) d[l] = levels;
}

template <int W>
__attribute__((noinline)) void execImageOther(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::ImageFetch: imageFetch<W>(op, f); break;
    case OpKind::ImageQuerySize: imageQuerySize<W>(op, f); break;
    case OpKind::ImageQueryLevels: imageQueryLevels<W>(op, f); break;
    default: unexpectedOp("image", op.kind);
  }
}

}  // namespace

// Sampling, by far the most common of the family, first and with no frame of
// its own: a draw's resolved fetch goes straight on to the texture unit.
template <int W>
void execImage(const Op& op, Frame& f) {
  if (op.kind == OpKind::ImageSample) {
    imageSample<W>(op, f);
  } else {
    execImageOther<W>(op, f);
  }
}

GPU_SPIRV_INSTANTIATE(execImage)

namespace {

// A block the guess does not read, by its groups; out of line, so that only
// the step is kept over the guess's call.
__attribute__((noinline)) void sampleGroups(const StraightStep& s) {
  static_cast<const LaneFetch*>(s.with)->fetchGroups(s.in[0], s.in[1], ~0ull, lanes::kMaxGroups, s.out, kBatchLanes);
}

// A sample bound to a pixel run: a batch with every lane on goes straight to
// the draw's fetch with the run's rows; any other takes the op's own path.
void boundSample(const StraightStep& s, Frame& f) {
  if (f.mask != ~0ull) return imageSample<kBatchLanes>(*s.op, f);
  if (!static_cast<const LaneFetch*>(s.with)->fetchGuessedBlock(s.in[0], s.in[1], s.out, kBatchLanes, s.guess))
    sampleGroups(s);
}

}  // namespace

// A sample binds when its draw keeps fetches and the level of detail cannot
// matter with the bound texture and sampler: the fetch imageSample would
// resolve at the first batch, resolved now.
bool bindSample(StraightStep& step, Frame& f) {
  const Op& op = *step.op;
  if (op.kind != OpKind::ImageSample || f.fetches == nullptr) return false;
  const ImageAccess& a = f.program->images[op.aux];
  const ImageView& view = f.bindings->textures[a.textureSlot];
  const SamplerDesc* sampler = f.bindings->samplers[a.samplerSlot];
  if (lodMatters(view, sampler ? *sampler : defaultSampler())) return false;
  const LaneFetch& fetch = f.fetches->of(op.aux, view, sampler ? *sampler : defaultSampler());
  if (!fetch.vectorised()) return false;
  step.with = &fetch;
  step.in[0] = rowF<kBatchLanes>(f, a.coordinate);
  step.in[1] = rowF<kBatchLanes>(f, a.coordinate + 1);
  step.out = rowF<kBatchLanes>(f, op.dst);
  step.guess = {};
  step.bound = boundSample;
  return true;
}

OpFamily imageStep(OpKind kind) {
  return kind == OpKind::ImageSample ? imageSample<kBatchLanes> : execImage<kBatchLanes>;
}

}  // namespace gpu::spirv
