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
void DeviceChild<Interface>::revived() {
  device_->AddRef();  // revived from a layer-only reference
}

template <class Interface>
void DeviceChild<Interface>::lastReferenceReleased() {
  Device* device = device_;
  if (privateRefs_.load(std::memory_order_acquire) == 0) delete this;
  device->Release();
}

template <class Interface>
void DeviceChild<Interface>::releasePrivateRef() {
  const ULONG count = privateRefs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0 && !this->referenced()) delete this;
}

template <class Interface>
void DeviceChild<Interface>::GetDevice(ID3D11Device** device) {
  if (device == nullptr) return;
  device_->AddRef();
  *device = device_;
}

}  // namespace d3d11
