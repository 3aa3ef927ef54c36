// Device memory and copies: pitches, padding, bounds and invalid handles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cuda_runtime.h>

#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"

namespace {

// Exercises the runtime's error reporting, pitched memory and arrays by calling the API directly
// and checking both the returned codes and the resulting bytes. Device pointers are filled and
// read with plain host loads and memset, so the tests depend on device memory being addressable by
// the host. The last error is state that outlives a test: those that provoke failures end with
// cudaGetLastError, so the next one starts from cudaSuccess. Failing calls are checked for leaving
// memory unchanged as well as for their code.
TEST(CudaErrors, LastErrorIsReturnedOnceAndTextsAreDistinct) {
  // Takes an error left by earlier calls, so that the failure provoked next is the one on record.
  cudaGetLastError();
  EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x1234)), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);  // a success does not clear the error
  // Peeking leaves the error in place, which is why the following get still returns it and the get
  // after that finds cudaSuccess.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);

  const cudaError_t codes[] = {cudaSuccess, cudaErrorMissingConfiguration, cudaErrorMemoryAllocation,
                               cudaErrorLaunchFailure, cudaErrorInvalidDeviceFunction, cudaErrorInvalidConfiguration,
                               cudaErrorInvalidDevice, cudaErrorInvalidValue, cudaErrorInvalidPitchValue,
                               cudaErrorInvalidDevicePointer, cudaErrorInvalidTexture,
                               cudaErrorInvalidChannelDescriptor, cudaErrorInvalidMemcpyDirection,
                               cudaErrorInvalidResourceHandle, cudaErrorInvalidSurface, cudaErrorNoDevice,
                               cudaErrorUnknown};
  // Starting j at i + 1 compares each pair once and no code with itself: 17 codes give 136
  // comparisons.
  for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i)
    for (size_t j = i + 1; j < sizeof(codes) / sizeof(codes[0]); ++j)
      EXPECT_STRNE(cudaGetErrorString(codes[i]), cudaGetErrorString(codes[j])) << codes[i] << " vs " << codes[j];
  // A value outside the enumeration must still yield a printable text, never a null pointer.
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(9999)), "unrecognised error code");
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  cudaGetLastError();
}

// The expected pitch is the row divided by 256, rounded up, times 256: 257 needs two units and
// gives 512, 4000 needs sixteen and gives 4096, while 20480 is already 80 units and stays.
TEST(CudaMemory, PitchIsTheRowRoundedUpTo256) {
  struct Case {
    size_t row, pitch;
  } cases[] = {{2048, 2048}, {8192, 8192}, {20480, 20480}, {1, 256}, {257, 512}, {4000, 4096}};
  for (auto c : cases) {
    void* p = nullptr;
    size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&p, &pitch, c.row, 3), cudaSuccess);
    EXPECT_EQ(pitch, c.pitch) << "row " << c.row;
    // With the base and the pitch both multiples of 256, the start of each row is aligned as well.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
  }
}

TEST(CudaMemory, Copy2DLeavesThePaddingUntouched) {
  void* p = nullptr;
  size_t pitch = 0;
  ASSERT_EQ(cudaMallocPitch(&p, &pitch, 100, 4), cudaSuccess);
  // The test needs padding to look at: a 100-byte row gets a pitch of 256, which leaves 156 spare
  // bytes per row.
  ASSERT_GT(pitch, 100u);
  // Marks the whole allocation, so a copy that writes pitch bytes per row instead of 100 would
  // overwrite the marker.
  std::memset(p, 0xEE, pitch * 4);
  std::vector<uint8_t> host(400);
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(cudaMemcpy2D(p, pitch, host.data(), 100, 100, 4, cudaMemcpyHostToDevice), cudaSuccess);
  auto* bytes = static_cast<uint8_t*>(p);
  // The source rows are packed at 100 bytes, so row 1, column 5 must hold host[105]. The cast
  // wraps past 255 just as the fill does: row 2, column 56 is index 256 and holds 0.
  for (size_t row = 0; row < 4; ++row)
    for (size_t x = 0; x < pitch; ++x)
      ASSERT_EQ(bytes[row * pitch + x], x < 100 ? static_cast<uint8_t>(row * 100 + x) : 0xEE) << row << "," << x;
  cudaFree(p);
}

TEST(CudaMemory, InvalidCopiesAndHandlesFailWithoutEffect) {
  void* p = nullptr;
  size_t pitch = 0;
  ASSERT_EQ(cudaMallocPitch(&p, &pitch, 64, 2), cudaSuccess);
  // The source is all ones, so a byte written by one of the refused copies stands out against the
  // zeros expected below.
  std::vector<uint8_t> host(4096, 1);
  // Beyond the allocation, a pitch smaller than the row, no direction, null pointers.
  EXPECT_EQ(cudaMemcpy2D(p, pitch, host.data(), 64, 64, 3, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy2D(p, 32, host.data(), 64, 64, 2, cudaMemcpyHostToDevice), cudaErrorInvalidPitchValue);
  EXPECT_EQ(cudaMemcpy2D(p, pitch, host.data(), 64, 64, 2, static_cast<cudaMemcpyKind>(7)),
            cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaMemcpy2D(nullptr, pitch, host.data(), 64, 64, 2, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // The last row would start at 2 * (SIZE_MAX / 2) = SIZE_MAX - 1, and adding its 64 bytes wraps
  // round. Unchecked, the small wrapped sum would look as if it fitted the allocation.
  EXPECT_EQ(cudaMemcpy2D(p, SIZE_MAX / 2, host.data(), 64, 64, 3, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);  // a span that does not fit a size_t
  EXPECT_EQ(cudaMemcpy2D(host.data(), 64, host.data() + 100, 64, 64, 2, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);  // the destination is not device memory
  // Nothing filled this memory, so the check also relies on cudaMallocPitch returning zeroed
  // bytes.
  for (size_t i = 0; i < pitch * 2; ++i) ASSERT_EQ(static_cast<uint8_t*>(p)[i], 0) << "written at " << i;

  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidDevicePointer);  // twice
  EXPECT_EQ(cudaFreeArray(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(reinterpret_cast<cudaArray*>(host.data())), cudaErrorInvalidResourceHandle);
  cudaChannelFormatDesc desc;
  EXPECT_EQ(cudaGetChannelDesc(&desc, reinterpret_cast<cudaArray*>(host.data())), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaMemcpyToArray(nullptr, 0, 0, host.data(), 16, cudaMemcpyHostToDevice),
            cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaMallocPitch(&p, &pitch, 0, 4), cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST(CudaArrays, DescriptorsFormatsAndCopies) {
  // Pairs a channel layout with the result of creating an array from it. Unknown fills the format
  // of the refused layouts and is not compared, because the loop moves on before that check.
  struct Case {
    cudaChannelFormatDesc desc;
    cudaError_t expected;
    gpu::TexelFormat format;
  } cases[] = {
      {{32, 32, 32, 32, cudaChannelFormatKindFloat}, cudaSuccess, gpu::TexelFormat::RGBA32Float},
      {{32, 0, 0, 0, cudaChannelFormatKindFloat}, cudaSuccess, gpu::TexelFormat::R32Float},
      {{32, 32, 0, 0, cudaChannelFormatKindFloat}, cudaSuccess, gpu::TexelFormat::RG32Float},
      {{8, 8, 8, 8, cudaChannelFormatKindUnsigned}, cudaSuccess, gpu::TexelFormat::RGBA8Unorm},
      {{16, 16, 16, 16, cudaChannelFormatKindFloat}, cudaErrorInvalidChannelDescriptor, gpu::TexelFormat::Unknown},
      {{32, 32, 32, 32, cudaChannelFormatKindSigned}, cudaErrorInvalidChannelDescriptor, gpu::TexelFormat::Unknown},
  };
  for (const auto& c : cases) {
    cudaArray* array = nullptr;
    EXPECT_EQ(cudaMallocArray(&array, &c.desc, 8, 4, cudaArraySurfaceLoadStore), c.expected);
    if (c.expected != cudaSuccess) {
      EXPECT_EQ(array, nullptr);
      continue;
    }
    EXPECT_EQ(array->image->format(), c.format);
    cudaChannelFormatDesc back{};
    EXPECT_EQ(cudaGetChannelDesc(&back, array), cudaSuccess);
    // A bytewise comparison is valid because the descriptor is four ints and an enum with no
    // padding between them.
    EXPECT_EQ(std::memcmp(&back, &c.desc, sizeof(back)), 0);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
  }
  cudaGetLastError();

  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
  cudaArray* array = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 3, 0), cudaSuccess);
  float values[6] = {1, 2, 3, 4, 5, 6};
  // From texel 2 of row 1 on, running into row 2.
  ASSERT_EQ(cudaMemcpyToArray(array, 8, 1, values, sizeof(values), cudaMemcpyHostToDevice), cudaSuccess);
  // Points straight at the array's storage, so the later copies are visible through it without
  // fetching it again.
  const float* texels = reinterpret_cast<const float*>(array->texels());
  // Rows are 4 floats, or 16 bytes, so byte 8 of row 1 is offset 24, index 6. The 24 bytes copied
  // then fill indices 6 to 11, ending exactly at the end of the array.
  const float expected[12] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(texels[i], expected[i]) << i;
  // Starting one texel later, the copy would end at 16 + 12 + 24 = 52 bytes, beyond the array's
  // 48.
  EXPECT_EQ(cudaMemcpyToArray(array, 12, 1, values, sizeof(values), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // A 2D copy may not run into the next row as the linear one does: 4 + 16 = 20 bytes exceed the
  // 16-byte row.
  EXPECT_EQ(cudaMemcpy2DToArray(array, 4, 0, values, 16, 16, 1, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  // Two rows of 8 bytes: values 1 and 2 land in texels 4 and 5, values 3 and 4 in texels 8 and 9.
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 1, values, 8, 8, 2, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(texels[4], 1.0f);
  EXPECT_EQ(texels[8], 3.0f);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidResourceHandle);
  cudaGetLastError();
}

TEST(CudaMemory, AllocationBeyondTheDeviceFails) {
  void* p = nullptr;
  size_t pitch = 0;
  // 4 PiB; with a 32-bit size_t, which holds the device to half the address
  // space, 2 GiB and 1 MiB.
  const bool wide = sizeof(size_t) == 8;
  // Both products fit their size_t, 2^52 bytes or 2^31 + 2^20, so the expected error is lack of
  // memory and not an overflowing size.
  EXPECT_EQ(cudaMallocPitch(&p, &pitch, static_cast<size_t>(wide ? uint64_t{1} << 33 : uint64_t{1} << 20),
                            wide ? size_t{1} << 19 : (size_t{1} << 11) + 1),
            cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMallocPitch(&p, &pitch, SIZE_MAX / 2, 2), cudaErrorInvalidValue);  // a row beyond any array
  cudaArray* array = nullptr;
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaError_t result = cudaMallocArray(&array, &desc, 65536, 65535, 0);  // 64 GiB
  // Gives the memory back should the allocation succeed after all, so a failed expectation does
  // not starve later tests.
  if (result == cudaSuccess) cudaFreeArray(array);
  EXPECT_EQ(result, cudaErrorMemoryAllocation);
  cudaGetLastError();
}

}  // namespace
