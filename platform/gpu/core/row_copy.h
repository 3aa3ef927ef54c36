// Bulk row work on texel memory: copies, red-blue swapping copies and fills of
// blocks of rows (pitch bytes apart).  Clears, the compute runtime's 2-D copies
// and the present all go through here, so the hot loops live in one place.
//
// A block of at least kParallelRowBytes runs in pieces on the worker pool, one
// band per thread; a smaller one on the calling thread, where the fork and join
// would cost more than they save (measured: up to 1 MB one thread copied as fast
// or faster than the pool, on 2 and on 16 threads).
// Stores::Streaming writes a block of at least kStreamingRowBytes with
// non-temporal stores, which do not pull the destination into the caches: for a
// destination nothing reads again soon.  Smaller blocks stay cached either way.
// Measured on a 16-core Xeon with a 36 MB last-level cache (bench_row_copy,
// bench_display): for the display's blocks (3.7 and 14.7 MB) and for 59 MB,
// streaming stores were as fast or slower than cached ones on 2 and on 16
// threads, and changed no piece of a frame beyond the noise; so the clear, the
// runtime's copies and the present use cached stores.  Measured again on a
// Zen 5 with a 32 MB last-level cache: the copy into the display texture took
// 0.41-0.50 ms on 2 threads with either kind of store, on both paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {

enum class Stores { Cached, Streaming };

constexpr size_t kParallelRowBytes = size_t(1) << 20;
constexpr size_t kStreamingRowBytes = size_t(1) << 20;

// rows rows of rowBytes bytes from src to dst.  The two blocks must not overlap.
void copyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, size_t rows,
              Stores stores);

// As copyRows for rows of width 4-byte texels, with bytes 0 and 2 of each texel
// exchanged (RGBA8 <-> BGRA8).
void copyRowsSwappingRedBlue(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t width,
                             size_t rows, Stores stores);

// Sets width texels of texelBytes bytes (1 to 16) in each of rows rows to texel.
void fillRows(uint8_t* dst, size_t dstPitch, size_t width, size_t rows, const uint8_t* texel, size_t texelBytes,
              Stores stores);

}  // namespace gpu
