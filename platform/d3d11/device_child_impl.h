// The member definitions of DeviceChild, which need the complete Device.
// Included by each object's .cpp file.  Internal to platform/d3d11.
#pragma once

#include "device.h"
#include "device_child.h"

namespace d3d11 {

template <class Interface>
DeviceChild<Interface>::DeviceChild(Device* device) : device_(device) {
  device_->AddRef();
}

template <class Interface>
ULONG DeviceChild<Interface>::AddRef() {
  const ULONG count = publicRefs_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count == 1) device_->AddRef();  // revived from a layer-only reference
  return count;
}

template <class Interface>
ULONG DeviceChild<Interface>::Release() {
  const ULONG count = publicRefs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    Device* device = device_;
    if (privateRefs_.load(std::memory_order_acquire) == 0) delete this;
    device->Release();
  }
  return count;
}

template <class Interface>
void DeviceChild<Interface>::releasePrivateRef() {
  const ULONG count = privateRefs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0 && publicRefs_.load(std::memory_order_acquire) == 0) delete this;
}

template <class Interface>
void DeviceChild<Interface>::GetDevice(ID3D11Device** device) {
  if (device == nullptr) return;
  device_->AddRef();
  *device = device_;
}

}  // namespace d3d11
