// Buffers: creation rules, Map with WRITE_DISCARD, UpdateSubresource, copies.
#include "d3d11_fixture.h"

namespace {

// Checks which buffer descriptions the device accepts and which bytes end up in a buffer after
// initial data, Map or UpdateSubresource. Tests build a description with bufferDesc, which leaves
// the unnamed fields zero, create the buffer through the fixture's make, and compare its contents
// through readBack. The refused descriptions run as a parameterised suite on the same fixture.
// Buffers from make belong to the test, which releases them.
D3D11_BUFFER_DESC bufferDesc(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu) {
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = bytes;
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu;
  return desc;
}

class Buffers : public D3D11Test {
 public:
  // Returns a buffer with one reference that the caller must release. A failed creation is
  // recorded by EXPECT_EQ but does not stop the test, so the result can then be null.
  ID3D11Buffer* make(const D3D11_BUFFER_DESC& desc, const void* data = nullptr) {
    D3D11_SUBRESOURCE_DATA initial = {data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    // Without data the whole structure is left out, since a structure with a null data pointer is
    // not the same as no initial data.
    EXPECT_EQ(device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), S_OK);
    return buffer;
  }
  // The buffer's bytes, read back through a staging copy.
  std::vector<uint8_t> readBack(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    // CopyResource needs both buffers to be the same size, hence the source's ByteWidth. Staging
    // usage with CPU read access and no bind flags is what allows the Map for reading below.
    ID3D11Buffer* staging =
        make(bufferDesc(desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ));
    context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    // The bytes are copied out before Unmap, after which mapped.pData may no longer be used.
    std::vector<uint8_t> out(bytes, bytes + desc.ByteWidth);
    context->Unmap(staging, 0);
    staging->Release();
    return out;
  }
};

TEST_F(Buffers, ZeroSizeFailsAndLeavesTheOutputNull) {
  D3D11_BUFFER_DESC desc = bufferDesc(0, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                      D3D11_CPU_ACCESS_WRITE);
  desc.StructureByteStride = 64;
  const uint8_t vertex[64] = {};
  D3D11_SUBRESOURCE_DATA initial = {vertex, 0, 0};
  // Starts from a non-null marker, so the null seen afterwards must have been written by the
  // failing call.
  ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  // The same usage, binding and stride are accepted with 192 bytes in a later test, which leaves
  // the zero size as the cause.
  EXPECT_EQ(device->CreateBuffer(&desc, &initial, &buffer), E_INVALIDARG);
  EXPECT_EQ(buffer, nullptr);
}

// One refused description. The name becomes part of the generated test's name, so it must be
// unique and made of letters, digits or underscores.
struct BadBuffer {
  const char* name;
  D3D11_BUFFER_DESC desc;
  bool withData;
};

class BuffersReject : public Buffers, public testing::WithParamInterface<BadBuffer> {};

TEST_P(BuffersReject, InvalidDescriptions) {
  // A case that sets withData must keep ByteWidth within these 256 bytes, because creation reads
  // that many from the source.
  const uint8_t data[256] = {};
  D3D11_SUBRESOURCE_DATA initial = {data, 0, 0};
  ID3D11Buffer* buffer = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  EXPECT_EQ(device->CreateBuffer(&GetParam().desc, GetParam().withData ? &initial : nullptr, &buffer),
            E_INVALIDARG);
  EXPECT_EQ(buffer, nullptr);
}

// Sizes are picked so that one rule is broken at a time: 20 is below the limit but not a multiple
// of 16, while 65536 + 16 = 65552 is a multiple of 16 and fails on the 64 KiB limit alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuffersReject,
    testing::Values(
        BadBuffer{"ConstantSizeNotMultipleOf16",
                  bufferDesc(20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0), false},
        BadBuffer{"ConstantWithVertexBinding",
                  bufferDesc(64, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER, 0),
                  false},
        BadBuffer{"ConstantAbove64KiB",
                  bufferDesc(65536 + 16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0),
                  false},
        BadBuffer{"DynamicWithoutCpuWrite",
                  bufferDesc(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0), false},
        BadBuffer{"DefaultWithCpuAccess",
                  bufferDesc(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER,
                             D3D11_CPU_ACCESS_WRITE),
                  false},
        BadBuffer{"ImmutableWithoutData",
                  bufferDesc(64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0), false},
        BadBuffer{"StagingWithBinding",
                  bufferDesc(64, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER,
                             D3D11_CPU_ACCESS_READ),
                  false},
        BadBuffer{"RenderTargetBinding",
                  bufferDesc(64, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0), false}),
    [](const testing::TestParamInfo<BadBuffer>& info) { return std::string(info.param.name); });

// With no place for the result, a valid description yields S_FALSE and there is no buffer to
// release.
TEST_F(Buffers, NullOutputOnlyValidates) {
  const D3D11_BUFFER_DESC desc = bufferDesc(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  EXPECT_EQ(device->CreateBuffer(&desc, nullptr, nullptr), S_FALSE);
}

TEST_F(Buffers, GetDescReturnsTheCreationDescription) {
  D3D11_BUFFER_DESC desc = bufferDesc(192, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                      D3D11_CPU_ACCESS_WRITE);
  desc.StructureByteStride = 64;
  ID3D11Buffer* buffer = make(desc);
  D3D11_BUFFER_DESC read = {};
  buffer->GetDesc(&read);
  // Comparing the raw structure covers the stride and the flags too, so a field dropped or altered
  // at creation shows.
  EXPECT_EQ(std::memcmp(&read, &desc, sizeof desc), 0);
  buffer->Release();
}

TEST_F(Buffers, InitialDataAndMapWriteDiscardRoundTrip) {
  std::vector<uint8_t> first(256), second(256);
  // The second pattern is the first reversed. i equals 255 - i for no integer, so the two differ
  // in every byte and stale contents cannot pass.
  for (int i = 0; i < 256; ++i) first[i] = uint8_t(i), second[i] = uint8_t(255 - i);
  ID3D11Buffer* buffer = make(bufferDesc(256, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                         D3D11_CPU_ACCESS_WRITE),
                              first.data());
  EXPECT_EQ(readBack(buffer), first);

  D3D11_MAPPED_SUBRESOURCE mapped;
  ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  ASSERT_NE(mapped.pData, nullptr);
  D3D11_MAPPED_SUBRESOURCE again;
  // A second Map before Unmap must fail and leave the first mapping usable, as the memcpy below
  // still writes through it.
  EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &again), E_INVALIDARG)
      << "already mapped";
  std::memcpy(mapped.pData, second.data(), 256);
  context->Unmap(buffer, 0);
  EXPECT_EQ(readBack(buffer), second);

  EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG)
      << "a dynamic buffer is written, not read";
  // mapped still held the pointer of the earlier successful Map, so null here shows that the
  // failing call cleared it.
  EXPECT_EQ(mapped.pData, nullptr);
  buffer->Release();
}

TEST_F(Buffers, DefaultBuffersAreNotMappableButUpdatable) {
  ID3D11Buffer* constants = make(bufferDesc(32, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0));
  D3D11_MAPPED_SUBRESOURCE mapped;
  EXPECT_EQ(context->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);

  std::vector<uint8_t> values(32);
  for (int i = 0; i < 32; ++i) values[i] = uint8_t(3 * i + 1);
  // A null box updates the whole buffer, and the two pitches are zero because a buffer has no rows
  // or slices.
  context->UpdateSubresource(constants, 0, nullptr, values.data(), 0, 0);
  EXPECT_EQ(readBack(constants), values);
  constants->Release();

  ID3D11Buffer* vertices = make(bufferDesc(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0));
  const uint8_t part[4] = {9, 8, 7, 6};
  // The order is left, top, front, right, bottom, back, with the far edges exclusive: bytes 4 to 7
  // are written. Bottom and back are 1 because a box of no height or depth would be empty.
  const D3D11_BOX box = {4, 0, 0, 8, 1, 1};
  context->UpdateSubresource(vertices, 0, &box, part, 0, 0);
  // The zeros around the box also rely on a buffer created without data starting out zeroed.
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 9, 8, 7, 6, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(readBack(vertices), expected) << "only the box is written";
  vertices->Release();
}

TEST_F(Buffers, UpdateSubresourceIgnoresDynamicBuffers) {
  std::vector<uint8_t> original(16, 5), other(16, 7);
  ID3D11Buffer* buffer = make(bufferDesc(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                         D3D11_CPU_ACCESS_WRITE),
                              original.data());
  // UpdateSubresource returns nothing, so a refused update can be recognised only by the unchanged
  // bytes.
  context->UpdateSubresource(buffer, 0, nullptr, other.data(), 0, 0);
  EXPECT_EQ(readBack(buffer), original);
  buffer->Release();
}

}  // namespace
