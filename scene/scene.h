// The demo's state: every texture, CUDA array and CUDA buffer the frame works
// on, created once by setUp and released once by tearDown.
#pragma once

#include <cstdint>

#include "compute/cuda_array_2d.h"
#include "compute/interop/cuda_shared_texture.h"
#include "compute/pitched_buffer.h"
#include "render/render_texture.h"

class Scene {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Creates and fills every member, in a fixed order; members whose creation
  // fails stay empty and the frames run regardless.
  void setUp();
  // Releases every member, while the Direct3D device still exists.
  void tearDown();
  // One frame: 200 filter steps on the path Space selects, the picture, the
  // marker, the text overlay, present.
  void frame();

  RenderTexture gridTexture;
  CudaSharedTexture displayShared;
  CudaSharedTexture workShared;
  CudaArray2D arrayC;
  CudaArray2D arrayA;
  CudaArray2D arrayB;
  PitchedBuffer stripeBuffer1;
  PitchedBuffer stripeBuffer4;
  PitchedBuffer copyBuffer;
  RenderTexture pingTexture;
  RenderTexture pongTexture;

 private:
  void runCudaPath(bool seed);
  void runPixelShaderPath(bool seed);
};

// Frames run so far; the frame reads it to recognise the first one.
extern int32_t frameCounter;
