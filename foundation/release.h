// Releases an interface reference once and nulls it: every owner's release
// operation skips null references, so it works on partly created objects and
// may run twice.
#pragma once

template <typename T>
void releaseAndNull(T*& reference) {
  if (reference) {
    reference->Release();
    reference = nullptr;
  }
}
