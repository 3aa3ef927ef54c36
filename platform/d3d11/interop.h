// How the other stand-ins reach the storage behind Direct3D objects: the CUDA
// runtime maps a texture as a CUDA array through imageOfTexture, so both see the
// same texels.  Internal to the platform layer: the program never includes it.
#pragma once

#include <d3d11.h>

namespace gpu {
class Image;
}

namespace d3d11 {

// The texture's own storage (all its mip levels), or null when the object is
// null or not a texture of this layer.  The image lives as long as the texture.
gpu::Image* imageOfTexture(ID3D11Texture2D* texture);

// Whether the device is one of this layer's software-GPU devices.
bool isSoftwareDevice(ID3D11Device* device);

}  // namespace d3d11
