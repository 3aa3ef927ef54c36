/*
 * Turns Direct3D interface pointers back into this layer's own objects, answering null or false
 * for foreign ones.
 */
#include "interop.h"

#include "device.h"
#include "texture2d.h"

namespace d3d11 {

gpu::Image* imageOfTexture(ID3D11Texture2D* texture) {
  Texture2D* ours = asTexture2D(texture);
  return ours != nullptr ? &ours->image() : nullptr;
}

bool isSoftwareDevice(ID3D11Device* device) { return asDevice(device) != nullptr; }

}  // namespace d3d11
