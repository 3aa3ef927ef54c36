// The C-heap calls behind the foundation's containers.
// The containers never report allocation failure to their callers, so a failed
// allocation is fatal here: one line on standard error, then abort. No container
// ever goes on with a null buffer.
#pragma once

#include <cstddef>

namespace foundation {

// Resizes block to bytes (malloc when block is null). Zero bytes frees the block
// and returns null.
void* heapResize(void* block, size_t bytes);

// Frees a block from heapResize; null is allowed.
void heapFree(void* block);

// Reports a request that cannot be represented (an element count past 2^31 - 1) and aborts.
[[noreturn]] void heapSizeOverflow(const char* what);

}  // namespace foundation
