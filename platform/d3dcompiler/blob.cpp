/*
 * Makes reference-counted byte buffers, turning a failed allocation into a null result, and
 * answers interface queries on them.
 */
#include "blob.h"

#include <cstring>
#include <new>

// {8BA5FB08-5195-40E2-AC58-0D989C3A0102}
extern "C" const IID IID_ID3D10Blob = {
    0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};

namespace d3dc {

Blob* Blob::create(const void* data, size_t size) {
  Blob* blob = new (std::nothrow) Blob(0);
  if (blob == nullptr) return nullptr;
  try {
    // Sized after construction, so a bad_alloc here is caught and Release frees the object.
    blob->bytes_.resize(size);
  } catch (const std::bad_alloc&) {
    blob->Release();
    return nullptr;
  }
  // With null data the zeros written by resize stay.
  if (size != 0 && data != nullptr) std::memcpy(blob->bytes_.data(), data, size);
  return blob;
}

HRESULT Blob::QueryInterface(REFIID riid, void** object) {
  return platform::answerInterface(static_cast<ID3D10Blob*>(this),
                                   riid == IID_IUnknown || riid == IID_ID3D10Blob, object);
}

}  // namespace d3dc
