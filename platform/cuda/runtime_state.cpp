// The runtime's registry and per-thread state.
#include "runtime_state.h"

#include <unistd.h>

namespace cuda {

Runtime& Runtime::get() {
  // Never destroyed: module unregistration runs from exit handlers.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() {
  // The software device's memory is half the machine's, and at most half the
  // address space: allocations beyond it fail with cudaErrorMemoryAllocation
  // instead of exhausting the host.
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  uint64_t half = (pages > 0 && pageSize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 2
                                              : (uint64_t{1} << 31);
  deviceMemoryBytes = static_cast<size_t>(half < SIZE_MAX / 2 ? half : SIZE_MAX / 2);
}

const Allocation* Runtime::findAllocation(const void* p, size_t bytes, uintptr_t* start) const {
  auto address = reinterpret_cast<uintptr_t>(p);
  auto it = allocations.upper_bound(address);
  if (it == allocations.begin()) return nullptr;
  --it;
  uintptr_t first = it->first;
  size_t size = it->second.size;
  if (address - first > size || bytes > size - (address - first)) return nullptr;
  if (start) *start = first;
  return &it->second;
}

void Runtime::unbindMemory(const cudaArray* array, uintptr_t begin, uintptr_t end) {
  for (auto& [ref, fetch] : textures) {
    auto linear = reinterpret_cast<uintptr_t>(fetch->linearMemory);
    bool hit = (array && fetch->array == array) || (fetch->linearMemory && linear >= begin && linear < end);
    if (!hit) continue;
    *fetch = TextureFetch{};
  }
  for (auto& [ref, store] : surfaces)
    if (array && store->array == array) *store = SurfaceStore{};
}

namespace {
thread_local LaunchConfiguration configuration;
}

LaunchConfiguration& launchConfiguration() { return configuration; }

}  // namespace cuda
