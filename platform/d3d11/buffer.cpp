/*
 * Keeps each buffer in a single heap block that lives as long as the object. Buffer::create
 * allocates it only after validate has accepted the description, clears it and copies in any
 * initial data. Afterwards map hands out the block itself rather than a staging copy, and update
 * writes into it directly. The mapped_ flag ties map and unmap together, allowing one mapping at a
 * time.
 */
#include "buffer.h"

#include <cstdlib>
#include <cstring>

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"
#include "resource_rules.h"

namespace d3d11 {

namespace {

constexpr UINT kBufferBindFlags =
    D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER;
// Constant buffer elements are 16-byte vectors: 4096 of them give 65536 bytes.
constexpr UINT kMaxConstantBufferBytes = D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16;

HRESULT validate(const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData) {
  if (desc.ByteWidth == 0) {
    report("CreateBuffer: a buffer of 0 bytes");
    return E_INVALIDARG;
  }
  // Vertex and index flags may be combined. For flags 0x9 (vertex and shader resource) the report
  // names only the unsupported part, 0x8.
  if ((desc.BindFlags & ~kBufferBindFlags) != 0) {
    report("CreateBuffer: bind flags 0x%x are unsupported for buffers (vertex, index and "
           "constant buffers are offered)",
           desc.BindFlags & ~kBufferBindFlags);
    return E_INVALIDARG;
  }
  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    if (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER) {
      report("CreateBuffer: a constant buffer cannot have other bind flags (0x%x)", desc.BindFlags);
      return E_INVALIDARG;
    }
    // A size of 20 fails and 32 passes; 65536 is the largest accepted.
    if (desc.ByteWidth % 16 != 0 || desc.ByteWidth > kMaxConstantBufferBytes) {
      report("CreateBuffer: constant buffer size %u is not a multiple of 16 up to %u",
             desc.ByteWidth, kMaxConstantBufferBytes);
      return E_INVALIDARG;
    }
  }
  if (desc.MiscFlags != 0) {
    report("CreateBuffer: misc flags 0x%x are unsupported", desc.MiscFlags);
    return E_INVALIDARG;
  }
  HRESULT usage = validateUsage("CreateBuffer", desc.Usage, desc.CPUAccessFlags, desc.BindFlags,
                                initialData != nullptr);
  if (FAILED(usage)) return usage;
  if (initialData != nullptr && initialData->pSysMem == nullptr) {
    report("CreateBuffer: initial data has no memory");
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace

// Memory from aligned_alloc must go back through free; the default array deleter would use
// delete[].
void Buffer::FreeAligned::operator()(uint8_t* p) const { std::free(p); }

HRESULT Buffer::create(Device* device, const D3D11_BUFFER_DESC* desc,
                       const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateBuffer: no description");
    return E_INVALIDARG;
  }
  HRESULT valid = validate(*desc, initialData);
  if (FAILED(valid)) return valid;
  if (out == nullptr) return S_FALSE;

  // Widened to size_t before adding, so that with 64-bit sizes a ByteWidth near the UINT limit
  // does not wrap. A ByteWidth of 20 gives a capacity of 32 and a block of 64, since aligned_alloc
  // is asked for a multiple of its alignment.
  const size_t capacity = (size_t(desc->ByteWidth) + 15) / 16 * 16;
  std::unique_ptr<uint8_t[], FreeAligned> storage(
      static_cast<uint8_t*>(std::aligned_alloc(64, (capacity + 63) / 64 * 64)));
  if (storage == nullptr) return E_OUTOFMEMORY;
  // Has to come before the copy: with 20 bytes of initial data, bytes 20 to 31 stay zero.
  std::memset(storage.get(), 0, capacity);
  if (initialData != nullptr) std::memcpy(storage.get(), initialData->pSysMem, desc->ByteWidth);
  *out = new Buffer(device, *desc, std::move(storage));
  return S_OK;
}

Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& desc,
               std::unique_ptr<uint8_t[], FreeAligned> storage)
    : DeviceChild(device), desc_(desc), storage_(std::move(storage)) {}

HRESULT Buffer::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11Resource || riid == IID_ID3D11Buffer;
  return answerInterface(static_cast<ID3D11Buffer*>(this), known, object);
}

void Buffer::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  if (dimension != nullptr) *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
}

void Buffer::GetDesc(D3D11_BUFFER_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

// Work is done when it is issued, so a discarded buffer can be rewritten in place:
// nothing in flight still reads the old contents.
HRESULT Buffer::map(UINT subresource, D3D11_MAP mapType, D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (subresource != 0) {
    report("Map: subresource %u of a buffer", subresource);
    return E_INVALIDARG;
  }
  HRESULT allowed = validateMap("Map", desc_.Usage, desc_.CPUAccessFlags, mapType, true);
  if (FAILED(allowed)) return allowed;
  if (mapped_) {
    report("Map: the buffer is already mapped");
    return E_INVALIDARG;
  }
  // Set only after each check has passed, so a refused call leaves the buffer's state as it was.
  mapped_ = true;
  mapped->pData = storage_.get();
  // A buffer is one row and one slice, so both pitches are the requested size, not the rounded
  // capacity.
  mapped->RowPitch = desc_.ByteWidth;
  mapped->DepthPitch = desc_.ByteWidth;
  return S_OK;
}

void Buffer::unmap(UINT subresource) {
  if (subresource != 0 || !mapped_) {
    report("Unmap: the buffer is not mapped");
    return;
  }
  mapped_ = false;
}

// A null box means the whole buffer. With a box, data points at the first byte to write, not at
// the buffer's start: left 4 and right 12 copy data[0..7] to offsets 4 to 11.
void Buffer::update(const D3D11_BOX* box, const void* data) {
  UINT left = 0, right = desc_.ByteWidth;
  if (box != nullptr) {
    if (desc_.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
      report("UpdateSubresource: a constant buffer is updated whole (no box)");
      return;
    }
    // Only left goes unchecked here; the test for an empty box below covers it, since a left that
    // passes is under right and so inside the buffer. That also keeps right - left from wrapping
    // in the copy.
    if (box->right > desc_.ByteWidth || box->top != 0 || box->bottom != 1 || box->front != 0 ||
        box->back != 1) {
      report("UpdateSubresource: box outside the buffer of %u bytes", desc_.ByteWidth);
      return;
    }
    left = box->left, right = box->right;
    if (left >= right) return;  // an empty box writes nothing
  }
  std::memcpy(storage_.get() + left, data, right - left);
}

Buffer* asBuffer(ID3D11Resource* resource) { return ownObject<Buffer>(resource); }
Buffer* asBuffer(ID3D11Buffer* buffer) { return ownObject<Buffer>(buffer); }

}  // namespace d3d11
