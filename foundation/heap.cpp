/*
 * Wraps the C heap so that containers get either usable storage, null for a zero-byte request, or
 * an abort.
 */
#include "heap.h"

#include <cstdio>
#include <cstdlib>

namespace foundation {

void* heapResize(void* block, size_t bytes) {
  if (bytes == 0) {
    // realloc(p, 0) is implementation-defined; the containers rely on "zero frees".
    std::free(block);
    return nullptr;
  }
  // A null block makes realloc allocate afresh; otherwise the old contents are kept up to the
  // smaller size.
  void* resized = std::realloc(block, bytes);
  if (!resized) {
    std::fprintf(stderr, "quendle: out of memory (requested %zu bytes)\n", bytes);
    std::abort();
  }
  return resized;
}

void heapFree(void* block) { std::free(block); }

void heapSizeOverflow(const char* what) {
  std::fprintf(stderr, "quendle: %s exceeds 2^31 - 1 elements\n", what);
  std::abort();
}

}  // namespace foundation
