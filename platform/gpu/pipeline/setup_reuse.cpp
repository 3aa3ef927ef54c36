/*
 * Decides whether a draw can keep the primitives set up for an earlier one. repeats() has
 * describe() write the draw's inputs into the next_ members, then compares them with the last_
 * members. When it returns false, the caller sets up the draw and calls remember(), which turns
 * that description into the one later draws are compared with. remember() therefore has to follow
 * the repeats() call of the same draw.
 */
#include "gpu/pipeline/setup_reuse.h"

#include <xmmintrin.h>

#include <cstring>

#include "gpu/pipeline/input_assembler.h"

namespace gpu::pipeline {

namespace {

void append(std::vector<uint8_t>& bytes, const void* data, size_t size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), from, from + size);
}

bool sameVaryings(const VaryingLayout& a, const VaryingLayout& b) {
  return a.count == b.count && std::memcmp(a.location, b.location, size_t(a.count)) == 0 &&
         std::memcmp(a.component, b.component, size_t(a.count)) == 0;
}

}  // namespace

bool SetupReuse::describe(const DrawState& state, uint32_t vertexCount, uint32_t startVertex,
                          const SetupParams& params) {
  const ShaderProgram& shader = *state.vertexShader;
  const BindingReads reads = shader.bindingReads();
  if (!reads.known || reads.textures || state.geometryShader != nullptr || vertexCount > uint32_t(kBatchLanes))
    return false;

  next_ = Key{};
  next_.serialLow = uint32_t(shader.serial());
  next_.serialHigh = uint32_t(shader.serial() >> 32);
  next_.topology = uint32_t(state.topology);
  next_.vertexCount = vertexCount;
  next_.startVertex = startVertex;  // the vertex indices
  // Rounding and denormal modes change computed positions, so equal inputs under another mode
  // don't match.
  next_.mxcsr = _mm_getcsr();
  next_.viewport = params.viewport;
  next_.depthClip = state.raster.depthClip;
  next_.cull = uint32_t(params.cull);
  next_.frontCounterClockwise = params.frontCounterClockwise;
  next_.clipRect = params.clipRect;
  nextVaryings_ = params.varyings;

  nextBytes_.clear();
  fetchVertexInputs(state, shader, startVertex, int(vertexCount), batch_);
  for (const ShaderIoVariable& input : shader.inputs()) {
    if (input.location < 0 || input.location >= kMaxIoLocations) continue;
    // Only the first vertexCount lanes are taken; what an earlier draw left in the others can't
    // affect the comparison.
    for (int c = 0; c < 4; ++c) append(nextBytes_, batch_.inputs[input.location][c], sizeof(float) * vertexCount);
  }
  uint32_t constantBytes = 0;
  // Visits set bits from the lowest up: 0b101 gives slot 0, then slot 2.
  for (uint32_t slots = reads.constantBuffers; slots != 0; slots &= slots - 1) {
    const int slot = __builtin_ctz(slots);
    const uint8_t* buffer = state.vertexBindings.constantBuffers[slot];
    const uint32_t size = buffer != nullptr ? state.vertexBindings.constantBufferSizes[slot] : 0;
    constantBytes += size;
    if (constantBytes > kMaxConstantBytes) return false;
    // The size goes before the bytes so that buffers of 4 and 8 bytes can't match ones of 8 and 4.
    append(nextBytes_, &size, sizeof size);  // no buffer reads as an empty one: zeros
    append(nextBytes_, buffer, size);
  }
  return true;
}

bool SetupReuse::repeats(const DrawState& state, uint32_t vertexCount, uint32_t startVertex,
                         const SetupParams& params) {
  eligible_ = describe(state, vertexCount, startVertex, params);
  // eligible_ comes first because describe() may stop early, leaving the next_ members incomplete
  // or stale.
  return eligible_ && valid_ && std::memcmp(&next_, &last_, sizeof next_) == 0 &&
         sameVaryings(nextVaryings_, lastVaryings_) && nextBytes_ == lastBytes_;
}

void SetupReuse::remember(const PixelRect& area) {
  // An ineligible draw clears valid_, since its primitives have replaced those last_ describes.
  valid_ = eligible_;
  if (!valid_) return;
  std::memcpy(&last_, &next_, sizeof next_);
  lastVaryings_ = nextVaryings_;
  // Swapping keeps both allocations; describe() clears the old bytes before refilling.
  lastBytes_.swap(nextBytes_);
  area_ = area;
}

}  // namespace gpu::pipeline
