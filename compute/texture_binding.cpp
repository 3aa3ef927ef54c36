/*
 * Routes a slot number to a texture reference fixed at compile time. initTextureBindTables fills
 * both tables with one template instance per reference and must run before a slot is bound; the
 * public functions check the slot, then call through the table. The output surface has no slot and
 * is bound directly.
 */
#include "compute/texture_binding.h"

#include "compute/kernels/texture2d.h"

// Static zero entries mark slots not yet filled, which the bind functions test for.
ArrayBindEntry arrayBindTable[kTextureSlots] = {};
PitchedBindEntry pitchedBindTable[kTextureSlots] = {};

namespace {

// The sampling settings the kernels depend on; the third address mode stays clamp.
void applyBindSettings(textureReference& reference) {
  // Wrap addressing works only with normalized coordinates, so these settings belong together.
  reference.normalized = 1;
  reference.filterMode = cudaFilterModeLinear;
  reference.addressMode[0] = cudaAddressModeWrap;
  reference.addressMode[1] = cudaAddressModeWrap;
}

// Taking the reference as a template argument gives each instance the table's plain function
// signature, with no reference to pass at run time.
template <auto* Reference>
cudaError_t bindArray(cudaArray* array, cudaChannelFormatDesc descriptor) {
  applyBindSettings(*Reference);
  return cudaBindTextureToArray(Reference, array, &descriptor);
}

template <auto* Reference>
cudaError_t bindPitched(void* devicePointer, cudaChannelFormatDesc descriptor, int32_t width, int32_t height,
                        size_t pitch) {
  applyBindSettings(*Reference);
  return cudaBindTexture2D(nullptr, Reference, devicePointer, &descriptor, static_cast<size_t>(width),
                           static_cast<size_t>(height), pitch);
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < kTextureSlots; }

}  // namespace

void initTextureBindTables() {
  arrayBindTable[0] = bindArray<&t0>;
  arrayBindTable[1] = bindArray<&t1>;
  pitchedBindTable[0] = bindPitched<&t0>;
  pitchedBindTable[1] = bindPitched<&t1>;
}

cudaError_t bindTextureToArray(int32_t slot, cudaArray* array, cudaChannelFormatDesc descriptor) {
  cudaChannelFormatDesc local = descriptor;
  // The range test comes first so that the table is never indexed with a bad slot.
  if (!validSlot(slot) || arrayBindTable[slot] == nullptr) return cudaErrorInvalidValue;
  return arrayBindTable[slot](array, local);
}

cudaError_t bindTexturePitched2D(int32_t slot, void* devicePointer, cudaChannelFormatDesc descriptor, int32_t width,
                                 int32_t height, size_t pitch) {
  cudaChannelFormatDesc local = descriptor;
  if (!validSlot(slot) || pitchedBindTable[slot] == nullptr) return cudaErrorInvalidValue;
  return pitchedBindTable[slot](devicePointer, local, width, height, pitch);
}

cudaError_t bindOutputSurface(cudaArray* array) {
  cudaChannelFormatDesc descriptor;
  cudaError_t result = cudaGetChannelDesc(&descriptor, array);
  // The descriptor is uninitialised until the query succeeds, so a failure must return before the
  // bind.
  if (result != cudaSuccess) return result;
  return cudaBindSurfaceToArray(&output_surface, array, &descriptor);
}
