// The reference counting shared by every object a device creates.
//
// Two counts: the COM references the program holds (AddRef / Release) and the
// layer's own references (a binding in the context, a view's hold on its
// resource, a swap chain's hold on its buffers).  An object keeps a reference to
// its device only while COM references exist, so objects that are merely still
// bound cannot keep the device alive; the device, when it goes, unbinds them and
// they are destroyed then.  An object is destroyed when both counts reach zero.
// A Get* that hands a merely bound object back to the program revives its
// device reference.
//
// Devices are single-threaded (D3D11_CREATE_DEVICE_SINGLETHREADED is what the
// program asks for); the counts are atomic only so that stray AddRef / Release
// pairs from other threads cannot corrupt them.  The COM count is the layer's
// common one (common/ref_counted.h).
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <atomic>

#include "common/ref_counted.h"

namespace d3d11 {

class Device;

using platform::answerInterface;

template <class Interface>
class DeviceChild : public platform::RefCounted<Interface> {
 public:
  explicit DeviceChild(Device* device);

  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

  void addPrivateRef() { privateRefs_.fetch_add(1, std::memory_order_relaxed); }
  void releasePrivateRef();
  Device* device() const { return device_; }

 protected:
  ~DeviceChild() override = default;
  void revived() override;
  void lastReferenceReleased() override;

 private:
  Device* device_;
  std::atomic<ULONG> privateRefs_{0};
};

// Instantiated once, in device_child.cpp.
extern template class DeviceChild<ID3D11Buffer>;
extern template class DeviceChild<ID3D11Texture2D>;
extern template class DeviceChild<ID3D11ShaderResourceView>;
extern template class DeviceChild<ID3D11RenderTargetView>;
extern template class DeviceChild<ID3D11DepthStencilView>;
extern template class DeviceChild<ID3D11VertexShader>;
extern template class DeviceChild<ID3D11GeometryShader>;
extern template class DeviceChild<ID3D11PixelShader>;
extern template class DeviceChild<ID3D11InputLayout>;
extern template class DeviceChild<ID3D11BlendState>;
extern template class DeviceChild<ID3D11DepthStencilState>;
extern template class DeviceChild<ID3D11RasterizerState>;
extern template class DeviceChild<ID3D11SamplerState>;

// Layer references as a small owning handle, for the context's bindings and a
// view's resource.
template <class T>
void retainPrivate(T* object) {
  if (object != nullptr) object->addPrivateRef();
}
template <class T>
void releasePrivate(T* object) {
  if (object != nullptr) object->releasePrivateRef();
}
// Replaces *slot by object, moving one layer reference; false when unchanged.
template <class T>
bool rebindPrivate(T*& slot, T* object) {
  if (slot == object) return false;
  retainPrivate(object);
  releasePrivate(slot);
  slot = object;
  return true;
}

}  // namespace d3d11
