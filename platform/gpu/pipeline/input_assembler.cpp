/*
 * Fills a batch with the vertex shader's inputs, one array per component with a lane per vertex.
 * Each declared input within the location range is matched to an attribute by location, and its
 * texels are read from the attribute's stream; an input without a usable attribute reads as zero.
 */
#include "gpu/pipeline/input_assembler.h"

#include <cstring>

namespace gpu::pipeline {

namespace {

// Clears the first count lanes of each component; lanes beyond are left as they were.
void fillZero(VertexBatch& batch, int location, int count) {
  for (int c = 0; c < 4; ++c) std::memset(batch.inputs[location][c], 0, sizeof(float) * count);
}

void fetchAttribute(const VertexStream& stream, const VertexAttribute& attribute,
                    uint32_t firstVertex, int count, float (&out)[4][kBatchLanes]) {
  const FormatInfo& info = formatInfo(attribute.format);
  const size_t texelBytes = info.bytesPerTexel;
  for (int i = 0; i < count; ++i) {
    // The vertex number wraps in 32 bits before it is widened for the multiplication.
    const size_t at = size_t(stream.offset) + size_t(firstVertex + uint32_t(i)) * stream.stride +
                      attribute.offset;
    float rgba[4] = {0, 0, 0, 0};
    // A texel that does not lie wholly within the stream leaves all four components zero, the last
    // included.
    if (stream.data != nullptr && at + texelBytes <= stream.size) {
      const uint8_t* texel = stream.data + at;
      if (attribute.format == TexelFormat::RGBA32Float) {
        std::memcpy(rgba, texel, sizeof rgba);
      } else {
        info.decode(texel, rgba);
      }
    }
    for (int c = 0; c < 4; ++c) out[c][i] = rgba[c];
  }
}

}  // namespace

void fetchVertexInputs(const DrawState& state, const ShaderProgram& vertexShader,
                       uint32_t firstVertex, int count, VertexBatch& batch) {
  batch.count = count;
  for (int i = 0; i < count; ++i) batch.vertexIndex[i] = firstVertex + uint32_t(i);

  for (const ShaderIoVariable& input : vertexShader.inputs()) {
    if (input.location < 0 || input.location >= kMaxIoLocations) continue;
    const VertexAttribute* attribute = nullptr;
    for (int a = 0; a < state.attributeCount && a < kMaxVertexAttributes; ++a) {
      // There is no break, so the last attribute with this location wins.
      if (state.attributes[a].location == input.location) attribute = &state.attributes[a];
    }
    if (attribute == nullptr || attribute->stream < 0 || attribute->stream >= kMaxVertexStreams ||
        attribute->format == TexelFormat::Unknown || attribute->format >= TexelFormat::Count) {
      fillZero(batch, input.location, count);
      continue;
    }
    fetchAttribute(state.streams[attribute->stream], *attribute, firstVertex, count,
                   batch.inputs[input.location]);
  }
}

}  // namespace gpu::pipeline
