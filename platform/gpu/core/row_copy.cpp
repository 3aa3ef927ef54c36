// Bulk row work.  Sections: spans (one piece of one row, SSE2, cached or
// streaming stores), pieces (splitting a block over the worker pool), the
// three operations.
//
// Streaming stores are weakly ordered: every task that made them ends with a
// store fence, so the pool's join publishes them like ordinary stores.
#include "gpu/core/row_copy.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "gpu/core/worker_pool.h"

namespace gpu {

namespace {

// ---- spans ------------------------------------------------------------------

// Bytes before p reaches a 16-byte boundary, at most n.
size_t headBytes(const uint8_t* p, size_t n) {
  return std::min(n, size_t((16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15));
}

inline void store16(uint8_t* p, __m128i v, bool streaming) {
  if (streaming)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

void copySpan(uint8_t* d, const uint8_t* s, size_t n, bool streaming) {
  if (!streaming) {
    std::memcpy(d, s, n);
    return;
  }
  const size_t head = headBytes(d, n);
  std::memcpy(d, s, head);
  size_t i = head;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
    store16(d + i, a, true);
    store16(d + i + 16, b, true);
    store16(d + i + 32, c, true);
    store16(d + i + 48, e, true);
  }
  for (; i + 16 <= n; i += 16) store16(d + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), true);
  std::memcpy(d + i, s + i, n - i);
}

inline uint32_t swapRedBlue(uint32_t p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

inline void swapTexels(uint8_t* d, const uint8_t* s, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, s + 4 * i, 4);
    p = swapRedBlue(p);
    std::memcpy(d + 4 * i, &p, 4);
  }
}

// Each texel's two 16-bit halves exchanged, then green and alpha put back.
inline __m128i swapRedBlue4(__m128i p) {
  const __m128i halvesSwapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xB1), 0xB1);
  const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
  return _mm_or_si128(_mm_and_si128(halvesSwapped, redBlue), _mm_andnot_si128(redBlue, p));
}

template <bool kStreaming>
void swapSpanWith(uint8_t* d, const uint8_t* s, size_t texels) {
  if ((reinterpret_cast<uintptr_t>(d) & 3) != 0) {  // vector stores need whole texels at 16-byte boundaries
    swapTexels(d, s, texels);
    return;
  }
  const size_t head = headBytes(d, texels * 4) / 4;
  swapTexels(d, s, head);
  size_t i = head;
  for (; i + 16 <= texels; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 48));
    store16(d + 4 * i, swapRedBlue4(a), kStreaming);
    store16(d + 4 * i + 16, swapRedBlue4(b), kStreaming);
    store16(d + 4 * i + 32, swapRedBlue4(c), kStreaming);
    store16(d + 4 * i + 48, swapRedBlue4(e), kStreaming);
  }
  for (; i + 4 <= texels; i += 4)
    store16(d + 4 * i, swapRedBlue4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i))), kStreaming);
  swapTexels(d + 4 * i, s + 4 * i, texels - i);
}

void swapSpan(uint8_t* d, const uint8_t* s, size_t texels, bool streaming) {
  if (streaming)
    swapSpanWith<true>(d, s, texels);
  else
    swapSpanWith<false>(d, s, texels);
}

// pattern[i] is the texel's byte i % texelBytes, for i < 32; texelBytes divides
// 16 and the span starts at a texel boundary.
void fillSpan(uint8_t* d, size_t n, const uint8_t* pattern, bool streaming) {
  const size_t head = headBytes(d, n);
  std::memcpy(d, pattern, head);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + head));
  size_t i = head;
  for (; i + 16 <= n; i += 16) store16(d + i, v, streaming);
  for (; i < n; ++i) d[i] = pattern[i & 15];
}

// ---- pieces -----------------------------------------------------------------

constexpr size_t kTaskBytes = size_t(1) << 16;
constexpr size_t kTasksPerThread = 1;  // one band each: more tasks measured no faster, and cost claims

bool useStreaming(Stores stores, size_t rowBytes, size_t rows) {
  return stores == Stores::Streaming && uint64_t{rowBytes} * rows >= kStreamingRowBytes;
}

// Calls piece(row, begin, end) over the block, each [begin, end) a byte range of
// one row; begin is a multiple of grain, so rows split only at grain bytes.
template <class Piece>
void forEachPiece(size_t rowBytes, size_t rows, size_t grain, bool streaming, const Piece& piece) {
  const uint64_t total = uint64_t{rowBytes} * rows;
  WorkerPool& pool = WorkerPool::instance();
  const uint64_t tasksWanted =
      total < kParallelRowBytes ? 1 : std::min<uint64_t>(total / kTaskBytes, kTasksPerThread * pool.threadCount());
  if (tasksWanted <= 1 || pool.threadCount() == 1) {
    for (size_t row = 0; row < rows; ++row) piece(row, size_t(0), rowBytes);
    if (streaming) _mm_sfence();
    return;
  }
  // Few long rows are split along the row too, so that every task gets work.
  size_t perRow = 1;
  if (rows < tasksWanted && rowBytes > grain) {
    perRow = size_t(std::min<uint64_t>((tasksWanted + rows - 1) / rows, rowBytes / grain));
  }
  const size_t pieceBytes = perRow == 1 ? rowBytes : ((rowBytes + perRow - 1) / perRow + grain - 1) / grain * grain;
  perRow = (rowBytes + pieceBytes - 1) / pieceBytes;
  const uint64_t items = uint64_t{rows} * perRow;
  const int tasks = int(std::min<uint64_t>(tasksWanted, items));
  pool.parallelFor(tasks, [&](int task) {
    const uint64_t first = items * uint64_t(task) / uint64_t(tasks);
    const uint64_t last = items * uint64_t(task + 1) / uint64_t(tasks);
    for (uint64_t item = first; item < last; ++item) {
      const size_t row = size_t(item / perRow);
      const size_t begin = size_t(item % perRow) * pieceBytes;
      piece(row, begin, std::min(rowBytes, begin + pieceBytes));
    }
    if (streaming) _mm_sfence();
  });
}

constexpr size_t kSplitGrain = 64;  // a cache line, and a multiple of every texel size that divides 16

}  // namespace

// ---- operations -------------------------------------------------------------

void copyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, size_t rows,
              Stores stores) {
  if (rowBytes == 0 || rows == 0) return;
  const bool streaming = useStreaming(stores, rowBytes, rows);
  forEachPiece(rowBytes, rows, kSplitGrain, streaming, [&](size_t row, size_t begin, size_t end) {
    copySpan(dst + row * dstPitch + begin, src + row * srcPitch + begin, end - begin, streaming);
  });
}

void copyRowsSwappingRedBlue(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t width,
                             size_t rows, Stores stores) {
  if (width == 0 || rows == 0) return;
  const bool streaming = useStreaming(stores, width * 4, rows);
  forEachPiece(width * 4, rows, kSplitGrain, streaming, [&](size_t row, size_t begin, size_t end) {
    swapSpan(dst + row * dstPitch + begin, src + row * srcPitch + begin, (end - begin) / 4, streaming);
  });
}

void fillRows(uint8_t* dst, size_t dstPitch, size_t width, size_t rows, const uint8_t* texel, size_t texelBytes,
              Stores stores) {
  if (width == 0 || rows == 0 || texelBytes == 0 || texelBytes > 16) return;
  const size_t rowBytes = width * texelBytes;
  if (16 % texelBytes != 0) {  // a texel that does not tile 16 bytes: one at a time
    forEachPiece(rowBytes, rows, rowBytes, false, [&](size_t row, size_t, size_t) {
      uint8_t* out = dst + row * dstPitch;
      for (size_t x = 0; x < width; ++x) std::memcpy(out + x * texelBytes, texel, texelBytes);
    });
    return;
  }
  uint8_t pattern[32];
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = texel[i % texelBytes];
  const bool streaming = useStreaming(stores, rowBytes, rows);
  forEachPiece(rowBytes, rows, kSplitGrain, streaming, [&](size_t row, size_t begin, size_t end) {
    fillSpan(dst + row * dstPitch + begin, end - begin, pattern, streaming);
  });
}

}  // namespace gpu
