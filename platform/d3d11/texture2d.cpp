/*
 * Creates textures in CPU-accessible images and gives access to their texels one mip level at a
 * time. create passes the description through validate, allocates the image, copies any initial
 * data and stores the description with the real level count. Afterwards map hands out pointers
 * straight into the image and records the level in mappedLevels_ until unmap clears it, while
 * update copies a rectangle from the caller's memory. In all three the subresource index is the
 * mip level, because array textures are refused.
 */
#include "texture2d.h"

#include <cstring>
#include <new>

#include "device_child_impl.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "own_object.h"
#include "resource_rules.h"

namespace d3d11 {

namespace {

constexpr UINT kTextureBindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                                   D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kTextureMiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;

// Returns the first rule broken and allocates nothing. mipLevels receives the resolved level
// count, which the later checks here and the copying in create depend on.
HRESULT validate(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                 int& mipLevels) {
  if (desc.Width < 1 || desc.Height < 1 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
    report("CreateTexture2D: size %u x %u is outside 1 to %u", desc.Width, desc.Height,
           D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION);
    return E_INVALIDARG;
  }
  // The size check above has to come first: it bounds both dimensions, so the conversions to int
  // can't overflow.
  const int fullChain = gpu::Image::fullMipCount(int(desc.Width), int(desc.Height));
  if (desc.MipLevels > UINT(fullChain)) {
    report("CreateTexture2D: %u mip levels for %u x %u (at most %d)", desc.MipLevels, desc.Width,
           desc.Height, fullChain);
    return E_INVALIDARG;
  }
  // Zero asks for the full chain down to the smallest level.
  mipLevels = desc.MipLevels == 0 ? fullChain : int(desc.MipLevels);
  if (desc.ArraySize != 1) {
    report("CreateTexture2D: array size %u is unsupported (texture arrays are not offered)",
           desc.ArraySize);
    return E_INVALIDARG;
  }
  if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
    report("CreateTexture2D: sample count %u quality %u is unsupported (no multisampling)",
           desc.SampleDesc.Count, desc.SampleDesc.Quality);
    return E_INVALIDARG;
  }
  // A format may be known and still be no texture format, so having some use is not enough: one of
  // these three is required.
  const uint32_t uses = formatUses(desc.Format);
  if (uses == 0 || (uses & (kUseTexture | kUseRenderTarget | kUseDepthStencil)) == 0) {
    report("CreateTexture2D: unsupported format %s", formatName(desc.Format));
    return E_INVALIDARG;
  }
  if ((desc.BindFlags & ~kTextureBindFlags) != 0) {
    report("CreateTexture2D: bind flags 0x%x are invalid for a texture", desc.BindFlags);
    return E_INVALIDARG;
  }
  if ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) && (desc.BindFlags & D3D11_BIND_DEPTH_STENCIL)) {
    report("CreateTexture2D: a texture cannot be both render target and depth-stencil");
    return E_INVALIDARG;
  }
  const struct {
    UINT bind;
    uint32_t use;
  } bindUses[] = {{D3D11_BIND_SHADER_RESOURCE, kUseTexture},
                  {D3D11_BIND_RENDER_TARGET, kUseRenderTarget},
                  {D3D11_BIND_DEPTH_STENCIL, kUseDepthStencil}};
  // Each requested binding needs the matching capability of the format. A texture bound as both
  // shader resource and render target has to pass the first two rules.
  for (const auto& rule : bindUses) {
    if ((desc.BindFlags & rule.bind) && !(uses & rule.use)) {
      report("CreateTexture2D: format %s cannot be bound with flag 0x%x", formatName(desc.Format),
             rule.bind);
      return E_INVALIDARG;
    }
  }
  if ((desc.MiscFlags & ~kTextureMiscFlags) != 0) {
    report("CreateTexture2D: misc flags 0x%x are unsupported", desc.MiscFlags & ~kTextureMiscFlags);
    return E_INVALIDARG;
  }
  // Compares both bits together, so having only one of the two bindings fails as well.
  if ((desc.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) &&
      (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
          (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) {
    report("CreateTexture2D: D3D11_RESOURCE_MISC_GENERATE_MIPS needs render-target and "
           "shader-resource binding");
    return E_INVALIDARG;
  }
  HRESULT usage = validateUsage("CreateTexture2D", desc.Usage, desc.CPUAccessFlags, desc.BindFlags,
                                initialData != nullptr);
  if (FAILED(usage)) return usage;
  // Tests the resolved count, not the requested one: MipLevels 0 passes only if the full chain is
  // a single level, as for a 1 x 1 texture.
  if (desc.Usage == D3D11_USAGE_DYNAMIC && mipLevels != 1) {
    report("CreateTexture2D: a dynamic texture has exactly one mip level");
    return E_INVALIDARG;
  }

  // The caller's array must hold one entry for each resolved level, so with MipLevels 0 it has to
  // cover the full chain.
  if (initialData != nullptr) {
    const size_t texelBytes = gpu::formatInfo(texelFormatOf(desc.Format)).bytesPerTexel;
    for (int mip = 0; mip < mipLevels; ++mip) {
      const D3D11_SUBRESOURCE_DATA& level = initialData[mip];
      // Halving stops at 1. For a 256 x 16 texture, mip 5 has width 256 >> 5 = 8, while 16 >> 5 =
      // 0 becomes height 1.
      const UINT height = desc.Height >> mip > 0 ? desc.Height >> mip : 1;
      const UINT width = desc.Width >> mip > 0 ? desc.Width >> mip : 1;
      if (level.pSysMem == nullptr) {
        report("CreateTexture2D: initial data of mip %d has no memory", mip);
        return E_INVALIDARG;
      }
      // A level of one row never uses its pitch, since the copy in create multiplies it by row 0,
      // so any value is accepted there. With more rows, a smaller pitch would make neighbouring
      // source rows overlap.
      if (height > 1 && size_t(level.SysMemPitch) < width * texelBytes) {
        report("CreateTexture2D: row pitch %u of mip %d is below the row size %zu",
               level.SysMemPitch, mip, width * texelBytes);
        return E_INVALIDARG;
      }
    }
  }
  return S_OK;
}

}  // namespace

HRESULT Texture2D::create(Device* device, const D3D11_TEXTURE2D_DESC* desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateTexture2D: no description");
    return E_INVALIDARG;
  }
  int mipLevels = 1;
  HRESULT valid = validate(*desc, initialData, mipLevels);
  if (FAILED(valid)) return valid;
  // Placed after validation and before allocation, so a check-only call costs no image memory.
  if (out == nullptr) return S_FALSE;

  std::unique_ptr<gpu::Image> image(new (std::nothrow) gpu::Image(
      texelFormatOf(desc->Format), int(desc->Width), int(desc->Height), mipLevels));
  if (image == nullptr) return E_OUTOFMEMORY;
  if (initialData != nullptr) {
    for (int mip = 0; mip < mipLevels; ++mip) {
      const size_t rowBytes = size_t(image->width(mip)) * image->info().bytesPerTexel;
      const auto* source = static_cast<const uint8_t*>(initialData[mip].pSysMem);
      // Copies row by row because source and image may have different pitches; only the texel
      // bytes of a row are transferred, without its padding.
      for (int y = 0; y < image->height(mip); ++y)
        std::memcpy(image->data(mip) + y * image->rowPitch(mip),
                    source + size_t(y) * initialData[mip].SysMemPitch, rowBytes);
    }
  }
  D3D11_TEXTURE2D_DESC stored = *desc;
  // Replaces a requested 0 by the real count. ShaderResourceView::create computes its mip ranges
  // from this field and would refuse every range if it stayed 0.
  stored.MipLevels = UINT(mipLevels);
  *out = new Texture2D(device, stored, std::move(image));
  return S_OK;
}

Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                     std::unique_ptr<gpu::Image> image)
    : DeviceChild(device), desc_(desc), image_(std::move(image)) {}

HRESULT Texture2D::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11Resource || riid == IID_ID3D11Texture2D;
  return answerInterface(static_cast<ID3D11Texture2D*>(this), known, object);
}

void Texture2D::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  if (dimension != nullptr) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

// Returns a pointer into the image itself, not a copy, so writes through it change the texture
// directly. Different levels can be mapped at the same time, but each only once.
HRESULT Texture2D::map(UINT subresource, D3D11_MAP mapType, D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Also guards the shifts below: the size limit of 16384 allows at most 15 levels, which fit the
  // 32 bits of mappedLevels_.
  if (subresource >= UINT(mipLevels())) {
    report("Map: subresource %u of a texture with %d levels", subresource, mipLevels());
    return E_INVALIDARG;
  }
  HRESULT allowed = validateMap("Map", desc_.Usage, desc_.CPUAccessFlags, mapType, false);
  if (FAILED(allowed)) return allowed;
  if (mappedLevels_ & (1u << subresource)) {
    report("Map: subresource %u is already mapped", subresource);
    return E_INVALIDARG;
  }
  // Set only after all checks have passed, so a refused map leaves no level marked.
  mappedLevels_ |= 1u << subresource;
  mapped->pData = image_->data(int(subresource));
  mapped->RowPitch = UINT(image_->rowPitch(int(subresource)));
  mapped->DepthPitch = UINT(image_->rowPitch(int(subresource)) * image_->height(int(subresource)));
  return S_OK;
}

void Texture2D::unmap(UINT subresource) {
  // The range test comes first, and || then skips the shift for an index that is too large. An
  // unmatched unmap is reported and changes nothing.
  if (subresource >= UINT(mipLevels()) || !(mappedLevels_ & (1u << subresource))) {
    report("Unmap: subresource %u is not mapped", subresource);
    return;
  }
  mappedLevels_ &= ~(1u << subresource);
}

// Writes a box of one level, or the whole level when box is null. data points to the first texel
// of the box, not of the level.
void Texture2D::update(UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch) {
  if (subresource >= UINT(mipLevels())) {
    report("UpdateSubresource: subresource %u of a texture with %d levels", subresource,
           mipLevels());
    return;
  }
  const int mip = int(subresource);
  UINT left = 0, top = 0, right = UINT(image_->width(mip)), bottom = UINT(image_->height(mip));
  if (box != nullptr) {
    left = box->left, top = box->top, right = box->right, bottom = box->bottom;
    // A 2-D texture has a single depth slice, so the box has to span exactly 0 to 1 in depth.
    // Checking right and bottom is enough for the upper bounds, as left and top are required to be
    // smaller below.
    if (right > UINT(image_->width(mip)) || bottom > UINT(image_->height(mip)) || box->front != 0 ||
        box->back != 1) {
      report("UpdateSubresource: box outside mip %d of %d x %d", mip, image_->width(mip),
             image_->height(mip));
      return;
    }
    // Catches reversed edges too, which would otherwise make the unsigned right - left wrap to a
    // huge row size.
    if (left >= right || top >= bottom) return;  // an empty box writes nothing
  }
  const size_t texelBytes = image_->info().bytesPerTexel;
  const size_t rowBytes = (right - left) * texelBytes;
  const auto* source = static_cast<const uint8_t*>(data);
  // Destination rows count from the top of the level, source rows from the top of the box. With
  // left 4, right 12, top 2 and 4-byte texels, the first pass copies 32 bytes from the start of
  // data to byte 16 of row 2.
  for (UINT y = top; y < bottom; ++y)
    std::memcpy(image_->data(mip) + y * image_->rowPitch(mip) + left * texelBytes,
                source + size_t(y - top) * rowPitch, rowBytes);
}

Texture2D* asTexture2D(ID3D11Resource* resource) { return ownObject<Texture2D>(resource); }
Texture2D* asTexture2D(ID3D11Texture2D* texture) { return ownObject<Texture2D>(texture); }

}  // namespace d3d11
