// Direct3D 11 interop: a registered texture maps as a CUDA array that is the
// texture's own storage, and nothing outlives its registration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cuda_d3d11_interop.h>
#include <cuda_runtime.h>

#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"
#include "d3d11/interop.h"
#include "gpu/core/image.h"
#include "test_module.h"

namespace {

// Runs the runtime's Direct3D 11 interop calls against a fresh 8 x 4 texture of four floats per
// texel, one device and texture per test. The working order is register, map, fetch the array, use
// it, unmap, unregister. The tests follow that order and also break it on purpose to pin down the
// error each misstep returns. Leaks show in two ways: runtime counts compared within a test, and
// the texture's reference count when the fixture releases it.
struct Interop : ::testing::Test {
  ID3D11Device* device = nullptr;
  ID3D11Texture2D* texture = nullptr;

  void SetUp() override {
    registerTestModule();
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 8;
    desc.Height = 4;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    // Reading the last error also resets it, so each test starts without one left by earlier work.
    cudaGetLastError();
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so either pointer may still be
  // null. The texture goes before its device, and a test that leaves it registered fails on the
  // count here.
  void TearDown() override {
    if (texture) {
      EXPECT_EQ(texture->Release(), 0u);  // the registration gave its reference back
    }
    if (device) device->Release();
    cudaGetLastError();
  }
};

TEST_F(Interop, DeviceBinding) {
  EXPECT_EQ(cudaD3D11SetDirect3DDevice(nullptr, -1), cudaErrorInvalidValue);
  EXPECT_EQ(cudaD3D11SetDirect3DDevice(device, 3), cudaErrorInvalidDevice);
  // This read clears the stored error as well, which is why the last check of the test can expect
  // success.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaD3D11SetDirect3DDevice(device, -1), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Interop, MappedArrayIsTheTexturesStorage) {
  // Taken before registration, so the comparison at the end covers the resource, its mapped array
  // and the three allocations.
  cuda::RuntimeCounts before = cuda::runtimeCounts();
  cudaGraphicsResource* resource = nullptr;
  ASSERT_EQ(cudaGraphicsD3D11RegisterResource(&resource, texture, cudaGraphicsRegisterFlagsNone), cudaSuccess);
  ASSERT_NE(resource, nullptr);
  cudaArray* array = nullptr;
  EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaErrorUnknown);  // not mapped yet
  EXPECT_EQ(cudaGraphicsUnmapResources(1, &resource, 0), cudaErrorUnknown);
  ASSERT_EQ(cudaGraphicsMapResources(1, &resource, 0), cudaSuccess);
  EXPECT_EQ(cudaGraphicsMapResources(1, &resource, 0), cudaErrorUnknown);  // twice
  ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
  // The texture has one array slice and one mip level, so index 1 is out of range for either
  // argument.
  EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 1, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 1), cudaErrorInvalidValue);
  gpu::Image* image = d3d11::imageOfTexture(texture);
  ASSERT_NE(image, nullptr);
  // Equal addresses prove that mapping makes no copy: writes through the array are writes to the
  // texture.
  EXPECT_EQ(array->texels(), image->data());
  cudaChannelFormatDesc desc;
  ASSERT_EQ(cudaGetChannelDesc(&desc, array), cudaSuccess);
  EXPECT_EQ(desc.x, 32);
  EXPECT_EQ(desc.w, 32);
  EXPECT_EQ(desc.f, cudaChannelFormatKindFloat);
  EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidResourceHandle);  // belongs to the mapping

  // A device-to-device copy from pitched memory lands in the texture.
  void* buffer = nullptr;
  size_t pitch = 0;
  // A row is 8 texels of 16 bytes, 128 bytes in all. The pitch may be larger, so rows are reached
  // through it.
  ASSERT_EQ(cudaMallocPitch(&buffer, &pitch, 8 * 16, 4), cudaSuccess);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 32; ++i)
      reinterpret_cast<float*>(static_cast<uint8_t*>(buffer) + y * pitch)[i] = static_cast<float>(100 * y + i);
  ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, buffer, pitch, 8 * 16, 4, cudaMemcpyDeviceToDevice), cudaSuccess);
  for (int y = 0; y < 4; ++y) {
    // The image has its own row pitch, which need not equal the buffer's. The column index stays
    // below 32 and rows step by 100, so each float is unique and a misplaced row or column would
    // show.
    const float* row = reinterpret_cast<const float*>(image->data() + y * image->rowPitch());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(row[i], static_cast<float>(100 * y + i)) << y << "," << i;
  }
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, reinterpret_cast<void*>(0x1000), pitch, 16, 1, cudaMemcpyDeviceToDevice),
            cudaErrorInvalidValue);  // the source is not device memory

  // While mapped a kernel can read it through a texture; unmapping ends that.
  testTexture.normalized = 0;
  testTexture.filterMode = cudaFilterModePoint;
  ASSERT_EQ(cudaBindTextureToArray(&testTexture, array, &desc), cudaSuccess);
  float* coords = nullptr;
  float4* out = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&coords), 8);
  cudaMalloc(reinterpret_cast<void**>(&out), 16);
  // With unnormalized coordinates (2.5, 1.5) is the centre of texel (2, 1). Its x channel is float
  // 2 * 4 = 8 of row 1, so the fetch gives 100 + 8 = 108.
  coords[0] = 2.5f;
  coords[1] = 1.5f;
  ASSERT_EQ(launchKernel(fetch_at, dim3(1), dim3(1), coords, out, 1), cudaSuccess);
  EXPECT_EQ(out[0].x, 108.0f);
  ASSERT_EQ(cudaGraphicsUnmapResources(1, &resource, 0), cudaSuccess);
  ASSERT_EQ(launchKernel(fetch_at, dim3(1), dim3(1), coords, out, 1), cudaSuccess);
  // The launch still succeeds after unmapping, but the reference is no longer bound and reads
  // zero. The texture itself still holds 108 there.
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, buffer, pitch, 16, 1, cudaMemcpyDeviceToDevice),
            cudaErrorInvalidResourceHandle);  // the array ended with the mapping

  EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
  EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaErrorInvalidResourceHandle);
  cudaFree(buffer);
  cudaFree(coords);
  cudaFree(out);
  // The snapshot must follow the three frees, or the allocation count would not match.
  cuda::RuntimeCounts after = cuda::runtimeCounts();
  EXPECT_EQ(after.graphicsResources, before.graphicsResources);
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(after.deviceAllocations, before.deviceAllocations);
  cudaGetLastError();
}

// Unregistering without unmapping first must also drop the mapped array and the texture reference,
// the latter checked in TearDown.
TEST_F(Interop, UnregisteringWhileMappedEndsTheMapping) {
  cudaGraphicsResource* resource = nullptr;
  ASSERT_EQ(cudaGraphicsD3D11RegisterResource(&resource, texture, cudaGraphicsRegisterFlagsNone), cudaSuccess);
  ASSERT_EQ(cudaGraphicsMapResources(1, &resource, 0), cudaSuccess);
  cudaArray* array = nullptr;
  ASSERT_EQ(cudaGraphicsSubResourceGetMappedArray(&array, resource, 0, 0), cudaSuccess);
  // Counted while mapped, so it includes the mapped array and must fall by exactly one.
  int arrays = cuda::runtimeCounts().arrays;
  EXPECT_EQ(cudaGraphicsUnregisterResource(resource), cudaSuccess);
  EXPECT_EQ(cuda::runtimeCounts().arrays, arrays - 1);
  // This is an absolute zero, not a difference, so a mapping left behind by an earlier test in the
  // same process would fail it too.
  EXPECT_EQ(cuda::runtimeCounts().mappedResources, 0);
}

TEST_F(Interop, RegistrationRejectsWhatItCannotMap) {
  cudaGraphicsResource* resource = nullptr;
  EXPECT_EQ(cudaGraphicsD3D11RegisterResource(&resource, nullptr, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGraphicsD3D11RegisterResource(nullptr, texture, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGraphicsD3D11RegisterResource(&resource, texture, 0x100), cudaErrorInvalidValue);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = 64;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
  // A buffer is a valid Direct3D resource but not a texture, so the error differs from the one for
  // bad arguments.
  EXPECT_EQ(cudaGraphicsD3D11RegisterResource(&resource, buffer, 0), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(resource, nullptr);
  // Zero here shows that the refused registration kept no reference to the buffer.
  EXPECT_EQ(buffer->Release(), 0u);
  // The handle is still null after the failed registrations.
  EXPECT_EQ(cudaGraphicsMapResources(1, &resource, 0), cudaErrorInvalidResourceHandle);
  // A non-null address that was never registered, so a null check alone could not produce the
  // expected errors.
  cudaGraphicsResource* bogus = reinterpret_cast<cudaGraphicsResource*>(&desc);
  EXPECT_EQ(cudaGraphicsMapResources(1, &bogus, 0), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGraphicsUnregisterResource(bogus), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGraphicsUnregisterResource(nullptr), cudaErrorInvalidResourceHandle);
}

}  // namespace
