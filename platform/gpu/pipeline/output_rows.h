// The output merger's row stores: the 8 lanes of one row of a full block
// (lanes.h), component-major in the batch, written as 8 consecutive texels.
// Unorm rows are encoded exactly as the format table's encoder does it: clamp
// to [0, 1] (NaN to 0), times 255, plus 0.5, truncated.  Internal to platform/gpu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/core/lanes.h"
#include "gpu/pipeline/cpu_features.h"

namespace gpu::pipeline {

using LaneRows = float[4][kBatchLanes];

// Lanes first .. first + 7 into 8 RGBA32Float texels at dst.
void storeRowFloat4(const LaneRows& src, int first, float* dst);

// The rows of a full block whose bit is set in rows (bit y: lanes 8y .. 8y + 7)
// into RGBA32Float texels at first + y * pitch; other rows are left alone.
// The widest build the CPU has is chosen once: AVX-512 (two rows a vector,
// 64-bit build only), AVX2 (8 lanes a vector) or SSE2; they are twins, and
// tests compare them.
void storeBlockRowsFloat4(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch);
void storeBlockRowsFloat4Sse2(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch);
void storeBlockRowsFloat4Avx2(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch);
#ifdef __x86_64__
void storeBlockRowsFloat4Avx512(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch);
#endif

// All rows of a full block, each lane's component c first multiplied by
// scale[c] (src times scale, in that order: of two NaNs the source's), into
// RGBA32Float texels at first + y * pitch.  The AVX-512 build multiplies in
// registers on the way; the others multiply into a block of rows and store
// that as storeBlockRowsFloat4 does.  Tests compare them.
void storeBlockFloat4Scaled(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch);
void storeBlockFloat4ScaledRows(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch);
#ifdef __x86_64__
void storeBlockFloat4ScaledAvx512(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch);
#endif

// Lanes first .. first + 7 into 8 four-byte unorm texels at dst, channels in
// memory order RGBA, or BGRA when swapRedBlue.
void storeRowUnorm8(const LaneRows& src, int first, bool swapRedBlue, uint8_t* dst);

// The rows of a full block whose bit is set in rows as storeRowUnorm8 writes
// them, at first + y * pitch; the widest build the CPU has, as for float4 rows.
void storeBlockRowsUnorm8(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch);
void storeBlockRowsUnorm8Sse2(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch);
void storeBlockRowsUnorm8Avx2(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch);
#ifdef __x86_64__
void storeBlockRowsUnorm8Avx512(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch);
#endif

}  // namespace gpu::pipeline
