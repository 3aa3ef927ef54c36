// The reference count of the platform layer's COM-style objects (devices and
// their children, swap chains, blobs, effects, input objects): AddRef and
// Release on one atomic count, so that a stray AddRef / Release pair from
// another thread cannot corrupt it.  Internal to the platform layer.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace platform {

// Hands out the COM interface riid of an object whose interfaces all share one
// address (single inheritance): E_POINTER without an output, E_NOINTERFACE (and
// a null output) when the object does not implement it.
template <class Self>
HRESULT answerInterface(Self* self, bool implemented, void** object) {
  if (object == nullptr) return E_POINTER;
  if (!implemented) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  *object = self;
  return S_OK;
}

// A new object holds one reference.  When the last one goes the object is
// deleted, unless it overrides lastReferenceReleased (an object the layer
// itself still holds, as a Direct3D binding holds a state object).
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = references_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count == 1) revived();
    return count;
  }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) lastReferenceReleased();
    return count;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // The count went from 0 to 1: a reference handed out again to an object
  // only the layer kept.
  virtual void revived() {}
  // The count reached 0.
  virtual void lastReferenceReleased() { delete this; }
  bool referenced() const { return references_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace platform
