// The lane-group fetch: resolving a view and sampler into a level the SIMD
// kernels read, the choice of kernels from the CPU, and the 64-lane batch over
// groups of 8 (which keeps what it resolved for the batches after).
#include "texture_lanes.h"

#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "texture_levels.h"

namespace gpu {
namespace {

// Once, on first use (possibly from another translation unit's initialiser).
LaneIsa detectedLaneIsa() {
  static const LaneIsa isa = [] {
    __builtin_cpu_init();
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq"))
      return LaneIsa::Avx512;
#endif
    return __builtin_cpu_supports("avx2") ? LaneIsa::Avx2 : LaneIsa::Sse2;
  }();
  return isa;
}

const lanes::Kernels& kernelsFor(LaneIsa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case LaneIsa::Avx512:
      return lanes::avx512Kernels();
#endif
    case LaneIsa::Avx2:
      return lanes::avx2Kernels();
    default:
      return lanes::sse2Kernels();
  }
}

// What a null or empty view reads.
void fetchZero(const lanes::Level&, const float*, const float*, uint64_t mask, int groups, float* out,
               ptrdiff_t stride) {
  for (int lane = 0; lane < kLaneGroup * groups; ++lane)
    if ((mask >> lane) & 1u)
      for (int c = 0; c < 4; ++c) out[c * stride + lane] = 0.0f;
}

lanes::TexelCode texelCode(TexelFormat format) {
  switch (format) {
    case TexelFormat::RGBA32Float:
      return lanes::TexelCode::Float4;
    case TexelFormat::RGBA8Unorm:
      return lanes::TexelCode::Rgba8;
    case TexelFormat::BGRA8Unorm:
      return lanes::TexelCode::Bgra8;
    default:
      return lanes::TexelCode::Decode;
  }
}

// steps: the indices after the first that a span reads in place (see Axis).
lanes::Axis axisOf(int size, AddressMode mode, bool normalized, int steps) {
  lanes::Axis axis;
  axis.size = size;
  axis.powerOfTwoMask = (size & (size - 1)) == 0 ? size - 1 : -1;
  axis.mode = static_cast<lanes::Address>(mode);
  axis.normalized = normalized;
  axis.scale = static_cast<float>(size);
  if (axis.powerOfTwoMask < 0) {  // only other sizes wrap through a quotient
    axis.reciprocal = 1.0f / static_cast<float>(size);
    axis.mirrorReciprocal = 1.0f / static_cast<float>(2 * size);
  }
  // Modes that repeat do so every size (wrap) or 2 size (mirror) texels; inside
  // a period that is a power of two the index is a mask away.
  const bool periodic = mode == AddressMode::Wrap || mode == AddressMode::Mirror;
  if (!periodic || (axis.powerOfTwoMask >= 0 && size <= (1 << 29))) {
    axis.spanMask = !periodic ? -1 : mode == AddressMode::Wrap ? size - 1 : 2 * size - 1;
    axis.spanStarts = size > steps ? static_cast<uint32_t>(size - steps) : 0u;
  }
  return axis;
}

int log2OfPowerOfTwo(unsigned n) {
  int shift = 0;
  while ((1u << shift) < n) ++shift;
  return (1u << shift) == n ? shift : -1;
}

// The bits of the lanes of a group whose mask byte is not zero (8 bytes readable).
unsigned groupMask(const uint8_t* bytes) {
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()))) & 0xFFu;
}

unsigned groupMask(const uint8_t* bytes, int count) {
  unsigned bits = 0;
  for (int lane = 0; lane < count; ++lane) bits |= (bytes[lane] != 0 ? 1u : 0u) << lane;
  return bits;
}

// What resolving a fetch reads: the view, the image's layout (its levels follow
// from the first one's texels, size and pitch, the format and the level count),
// the sampler and the LOD.  Equal keys resolve to equal fetches, whatever was
// rebound, recreated or freed in between.  Compared as bytes: every key is
// zeroed before it is filled and the sampler is copied in whole, so bytes that
// differ at most make a fetch be resolved again.
struct alignas(16) FetchKey {
  const Image* image;
  const uint8_t* texels;
  size_t rowPitch;
  int32_t width, height, mips, mostDetailedMip, mipLevels;
  uint32_t format;
  float lod;
  unsigned char sampler[sizeof(SamplerDesc)];
};

void makeKey(const ImageView& view, const SamplerDesc& sampler, float lod, FetchKey& key) {
  std::memset(&key, 0, sizeof(key));
  key.image = view.image;
  if (view.image) {
    key.texels = view.image->data(0);
    key.rowPitch = view.image->rowPitch(0);
    key.width = view.image->width(0);
    key.height = view.image->height(0);
    key.mips = view.image->mipLevels();
    key.format = static_cast<uint32_t>(view.image->format());
  }
  key.mostDetailedMip = view.mostDetailedMip;
  key.mipLevels = view.mipLevels;
  key.lod = lod;
  std::memcpy(key.sampler, &sampler, sizeof(SamplerDesc));
}

// Two keys byte for byte, inline (a library call costs more than the comparison).
bool sameBytes(const FetchKey& a, const FetchKey& b) {
  static_assert(sizeof(FetchKey) % 16 == 0);
  const auto* pa = reinterpret_cast<const __m128i*>(&a);
  const auto* pb = reinterpret_cast<const __m128i*>(&b);
  __m128i differ = _mm_setzero_si128();
  for (size_t block = 0; block < sizeof(FetchKey) / 16; ++block)
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_load_si128(pa + block), _mm_load_si128(pb + block)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
}

// The fetches this thread resolved last, so that the batches of a draw (or of
// draws that keep their bindings) resolve the level once.  A few entries: a
// shader may sample several textures per batch.
struct ResolvedFetches {
  static constexpr int kEntries = 4;
  FetchKey keys[kEntries]{};
  LaneFetch fetches[kEntries];
  int used = 0;
  int next = 0;  // the entry replaced next
};

constinit thread_local ResolvedFetches resolved;

const LaneFetch& resolvedFetch(const ImageView& view, const SamplerDesc& sampler, float lod) {
  FetchKey key;
  makeKey(view, sampler, lod, key);
  for (int e = 0; e < resolved.used; ++e)
    if (sameBytes(resolved.keys[e], key)) return resolved.fetches[e];
  const int e = resolved.next;
  resolved.next = (e + 1) % ResolvedFetches::kEntries;
  if (resolved.used < ResolvedFetches::kEntries) ++resolved.used;
  resolved.keys[e] = key;
  resolved.fetches[e] = LaneFetch(view, sampler, lod);
  return resolved.fetches[e];
}

bool sameChoice(const LevelChoice& a, const LevelChoice& b) {
  return a.levels == b.levels && a.filter == b.filter && a.level0 == b.level0 && a.level1 == b.level1 &&
         a.blend == b.blend;
}

}  // namespace

LaneIsa bestLaneIsa() { return detectedLaneIsa(); }

// Each set needs what the one before it needs (AVX-512 kernels use AVX2 too).
bool laneIsaSupported(LaneIsa isa) { return isa <= detectedLaneIsa(); }

bool levelReadFromMemory(size_t bytes) { return bytes > kCachedLevelBytes; }

LaneFetch::LaneFetch(const ImageView& view, const SamplerDesc& sampler, float lod)
    : LaneFetch(view, sampler, lod, detectedLaneIsa()) {}

LaneFetch::LaneFetch(const ImageView& view, const SamplerDesc& sampler, float lod, LaneIsa isa)
    : view_(view), sampler_(sampler), lod_(lod) {
  LevelChoice choice = chooseLevel(view, sampler, lod);
  if (choice.levels == 0) {
    kernel_ = fetchZero;
    return;
  }
  if (!choice.single()) return;  // a blend of two levels: lane by lane
  const Image& image = *view.image;
  const int mip = choice.level0;
  const int width = image.width(mip), height = image.height(mip);
  const size_t pitch = image.rowPitch(mip);
  const unsigned bytes = image.info().bytesPerTexel;
  const int shift = log2OfPowerOfTwo(bytes);
  if (shift < 0 || width <= 0 || height <= 0) return;
  // Byte offsets of every texel, as the kernels compute them, must fit 32 bits.
  if (pitch > INT32_MAX || static_cast<unsigned long long>(height - 1) * pitch +
                                   static_cast<unsigned long long>(width) * bytes >
                               static_cast<unsigned long long>(INT32_MAX))
    return;
  level_.texels = image.data(mip);
  level_.rowPitch = static_cast<int32_t>(pitch);
  level_.texelShift = shift;
  level_.rowsFromMemory = levelReadFromMemory(pitch * static_cast<size_t>(height));
  const lanes::Kernels& kernels = kernelsFor(isa);
  level_.x = axisOf(width, sampler.addressU, sampler.normalizedCoords, kernels.lanes);
  level_.y = axisOf(height, sampler.addressV, sampler.normalizedCoords, 1);
  level_.code = texelCode(image.format());
  level_.linear = choice.filter == Filter::Linear;
  level_.decode = image.info().decode;
  std::memcpy(level_.border, sampler.borderColor, sizeof(level_.border));
  bool border = sampler.addressU == AddressMode::Border || sampler.addressV == AddressMode::Border;
  const lanes::Kernels::Table& table = border ? kernels.border : kernels.plain;
  kernel_ = table.fetch[static_cast<int>(level_.code)][level_.linear ? 1 : 0];
  proof_ = table.proof[static_cast<int>(level_.code)][level_.linear ? 1 : 0];
  if (level_.code == lanes::TexelCode::Float4 && level_.linear) guessed_ = table.guessedBlock;
}

lanes::SpanProof LaneFetch::spanProof(const float* u, const float* v, uint64_t mask, int groups) const {
  return proof_ ? proof_(level_, u, v, mask, groups) : lanes::SpanProof::None;
}

void LaneFetch::fetchEachLane(const float* u, const float* v, uint64_t mask, int groups, float* out,
                              ptrdiff_t stride) const {
  for (int lane = 0; lane < kLaneGroup * groups; ++lane) {
    if (!((mask >> lane) & 1u)) continue;
    float rgba[4];
    sample(view_, sampler_, u[lane], v[lane], lod_, rgba);
    for (int c = 0; c < 4; ++c) out[c * stride + lane] = rgba[c];
  }
}

void sampleLanes(const ImageView& view, const SamplerDesc& sampler, const float* u, const float* v,
                 const float* lod, unsigned mask, float* out, ptrdiff_t stride) {
  mask &= (1u << kLaneGroup) - 1;
  if (!lod) {
    if (mask) LaneFetch(view, sampler).fetch(u, v, mask, out, stride);
    return;
  }
  // Lanes that read the same level with the same filter give what one fetch at
  // any of their LODs gives: one fetch per distinct choice.
  LevelChoice choices[kLaneGroup];
  for (int lane = 0; lane < kLaneGroup; ++lane)
    if (mask & (1u << lane)) choices[lane] = chooseLevel(view, sampler, lod[lane]);
  while (mask) {
    int first = __builtin_ctz(mask);
    unsigned same = 0;
    for (int lane = first; lane < kLaneGroup; ++lane)
      if ((mask & (1u << lane)) && sameChoice(choices[lane], choices[first])) same |= 1u << lane;
    LaneFetch(view, sampler, lod[first]).fetch(u, v, same, out, stride);
    mask &= ~same;
  }
}

namespace {

// The last count (< kLaneGroup) lanes, from first: the arrays may end inside
// the group.  Out of line, so that whole batches do without its aligned stack.
__attribute__((noinline)) void sampleTail(const LaneFetch& fetch, int first, int count, const float* u,
                                          const float* v, const uint8_t* mask, float* out) {
  alignas(32) float tailU[kLaneGroup] = {}, tailV[kLaneGroup] = {};
  std::memcpy(tailU, u + first, sizeof(float) * count);
  std::memcpy(tailV, v + first, sizeof(float) * count);
  unsigned lanes = mask ? groupMask(mask + first, count) : (1u << count) - 1;
  if (lanes) fetch.fetch(tailU, tailV, lanes, out + first, kBatchLanes);
}

// Any count of lanes, any mask.
__attribute__((noinline)) void sampleSomeLanes(const LaneFetch& fetch, int n, const float* u, const float* v,
                                               const uint8_t* mask, float* out) {
  if (n <= 0) return;
  if (n > kBatchLanes) n = kBatchLanes;
  const int fullGroups = n / kLaneGroup;
  uint64_t bits = ~0ull;
  if (mask) {
    bits = 0;
    for (int g = 0; g < fullGroups; ++g) bits |= static_cast<uint64_t>(groupMask(mask + 8 * g)) << (8 * g);
  }
  if (fullGroups && bits) fetch.fetchGroups(u, v, bits, fullGroups, out, kBatchLanes);
  const int first = fullGroups * kLaneGroup, count = n - first;
  if (count) sampleTail(fetch, first, count, u, v, mask, out);
}

}  // namespace

// A whole batch with every lane on (what full blocks of pixels sample) is
// straight its eight groups.
void sampleBatch(const LaneFetch& fetch, int n, const float* u, const float* v, const uint8_t* mask, float* out) {
  if (n == kBatchLanes && mask == nullptr) {
    fetch.fetchGroups(u, v, ~0ull, kBatchLanes / kLaneGroup, out, kBatchLanes);
    return;
  }
  sampleSomeLanes(fetch, n, u, v, mask, out);
}

void sampleBatch(const ImageView& view, const SamplerDesc& sampler, int n, const float* u, const float* v,
                 const float* lod, const uint8_t* mask, float* out) {
  if (n <= 0) return;
  if (n > kBatchLanes) n = kBatchLanes;
  // One fetch for the batch when every lane on has the same LOD (no LOD, or the
  // quads of a pass that does not minify); else group by group.
  int firstOn = 0;
  if (mask)
    while (firstOn < n && !mask[firstOn]) ++firstOn;
  if (firstOn == n) return;
  bool oneLod = true;
  if (lod)
    for (int lane = firstOn + 1; lane < n && oneLod; ++lane)
      oneLod = (mask && !mask[lane]) || std::memcmp(&lod[lane], &lod[firstOn], sizeof(float)) == 0;
  if (oneLod) {
    sampleBatch(resolvedFetch(view, sampler, lod ? lod[firstOn] : 0.0f), n, u, v, mask, out);
    return;
  }
  alignas(32) float tailU[kLaneGroup] = {}, tailV[kLaneGroup] = {}, tailLod[kLaneGroup] = {};
  for (int first = 0; first < n; first += kLaneGroup) {
    const float *gu = u + first, *gv = v + first, *glod = lod + first;
    unsigned lanes;
    if (n - first >= kLaneGroup) {
      lanes = mask ? groupMask(mask + first) : 0xFFu;
    } else {
      int count = n - first;
      lanes = mask ? groupMask(mask + first, count) : (1u << count) - 1;
      std::memcpy(tailU, gu, sizeof(float) * count);
      std::memcpy(tailV, gv, sizeof(float) * count);
      std::memcpy(tailLod, glod, sizeof(float) * count);
      gu = tailU;
      gv = tailV;
      glod = tailLod;
    }
    if (lanes) sampleLanes(view, sampler, gu, gv, glod, lanes, out + first, kBatchLanes);
  }
}

}  // namespace gpu
