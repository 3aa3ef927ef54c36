// Binding the module's references: texture slots 0 and 1 (t0, t1) through two
// tables, one for CUDA arrays and one for pitched linear memory, and the output
// surface.  Every slot bind sets normalized coordinates, linear filtering and
// wrap in x and y on its reference before binding.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cuda_runtime.h>

using ArrayBindEntry = cudaError_t (*)(cudaArray* array, cudaChannelFormatDesc descriptor);
using PitchedBindEntry = cudaError_t (*)(void* devicePointer, cudaChannelFormatDesc descriptor, int32_t width,
                                         int32_t height, size_t pitch);

constexpr int32_t kTextureSlots = 2;
extern ArrayBindEntry arrayBindTable[kTextureSlots];
extern PitchedBindEntry pitchedBindTable[kTextureSlots];

// Fills slot 0 (t0) and slot 1 (t1) of both tables.
void initTextureBindTables();

// Each returns the code of the last runtime call it made.  A slot outside 0 and 1,
// or one whose table is not filled yet, binds nothing and gives cudaErrorInvalidValue.
cudaError_t bindTextureToArray(int32_t slot, cudaArray* array, cudaChannelFormatDesc descriptor);
cudaError_t bindTexturePitched2D(int32_t slot, void* devicePointer, cudaChannelFormatDesc descriptor, int32_t width,
                                 int32_t height, size_t pitch);
// Binds output_surface to the array with the array's own descriptor; when that
// cannot be queried the previous binding stays.
cudaError_t bindOutputSurface(cudaArray* array);
