// Textures: creation with initial data, descriptions, views, mip generation.
#include "d3d11/diagnostics.h"
#include "d3d11_fixture.h"

namespace {

using Textures = D3D11Test;

// Creates textures on the fixture's device and reads their texels, descriptions and views back.
// Data enters as initial data, through UpdateSubresource or through Map, and comes out through
// texelBytes, readTexel or a staging copy. Two tables cover refused descriptions and the mip
// ranges of views; the mip tests share makeRamp, whose averages can be worked out by hand. Each
// test releases the objects it made.
TEST_F(Textures, InitialDataHonoursTheRowPitchAndGetDescReadsBack) {
  // 3 x 2 RGBA8 texels in rows of 16 bytes: 12 bytes of texels, 4 of padding.
  uint8_t rows[2][16];
  // Row 0 holds 0 to 11 and row 1 holds 10 to 21, so the padding value 0xEE (238) occurs in no
  // texel. If the pitch were ignored, row 1 would start at byte 12, in the padding.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 16; ++i) rows[y][i] = i < 12 ? uint8_t(10 * y + i) : 0xEE;
  D3D11_TEXTURE2D_DESC desc = textureDesc(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM,
                                          D3D11_BIND_SHADER_RESOURCE);
  // An immutable texture cannot be written later, so its data has to come with the creation call.
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  const D3D11_SUBRESOURCE_DATA initial = {rows, 16, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, &initial, &texture), S_OK);
  // Channel c of texel (x, y) sits at rows[y][4x + c]: the last one checked is rows[1][11], which
  // is 21.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(texelBytes(texture, x, y)[c], rows[y][4 * x + c]) << x << "," << y;

  D3D11_TEXTURE2D_DESC read = {};
  texture->GetDesc(&read);
  // The structure consists of 4-byte fields only, so it has no padding bytes that could upset a
  // comparison of raw memory.
  EXPECT_EQ(std::memcmp(&read, &desc, sizeof desc), 0);
  texture->Release();
}

TEST_F(Textures, MipLevelsZeroIsTheFullChainWithDataPerLevel) {
  // Level sizes halve and stop at 1: 8 x 4, 4 x 2, 2 x 1, 1 x 1. That makes four levels, each
  // filled with its own number plus one.
  std::vector<float> level0(8 * 4 * 4, 1.0f), level1(4 * 2 * 4, 2.0f), level2(2 * 1 * 4, 3.0f),
      level3(4, 4.0f);
  // One entry per level, in level order. A texel takes 16 bytes, so the pitches are 128, 64, 32
  // and 16.
  const D3D11_SUBRESOURCE_DATA initial[] = {
      {level0.data(), 8 * 16, 0}, {level1.data(), 4 * 16, 0}, {level2.data(), 2 * 16, 0},
      {level3.data(), 16, 0}};
  D3D11_TEXTURE2D_DESC desc = textureDesc(8, 4, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                          D3D11_BIND_SHADER_RESOURCE, 0);
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, &texture), S_OK);
  D3D11_TEXTURE2D_DESC read;
  texture->GetDesc(&read);
  // The description asked for 0 levels; GetDesc returns the resolved count and not the request.
  EXPECT_EQ(read.MipLevels, 4u);
  for (int mip = 0; mip < 4; ++mip) {
    float texel[4];
    readTexel(texture, 0, 0, texel, mip);
    // Level 0 must read 1, level 3 must read 4; data assigned to the wrong level would show up
    // here.
    EXPECT_EQ(texel[0], float(mip + 1)) << "mip " << mip;
  }
  texture->Release();
}

// One refused description, with the text that ties the refusal to its cause.
struct BadTexture {
  const char* name;
  D3D11_TEXTURE2D_DESC desc;
  const char* named;  // what the message must name
};

// The description is taken by value, so kGood stays unchanged for the next row. The plain function
// pointer accepts only lambdas without captures.
D3D11_TEXTURE2D_DESC changed(D3D11_TEXTURE2D_DESC desc, void (*change)(D3D11_TEXTURE2D_DESC&)) {
  change(desc);
  return desc;
}

// The starting point of the rows below, each of which spoils it in one respect. It has to stay
// above the table that copies it.
const D3D11_TEXTURE2D_DESC kGood = D3D11Test::textureDesc(
    16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);

class TexturesReject : public D3D11Test, public testing::WithParamInterface<BadTexture> {};

TEST_P(TexturesReject, InvalidOrUnsupportedDescriptions) {
  ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(uintptr_t(1));
  EXPECT_EQ(device->CreateTexture2D(&GetParam().desc, nullptr, &texture), E_INVALIDARG);
  EXPECT_EQ(texture, nullptr);
  // E_INVALIDARG is the same for each row, so only the report shows that the description was
  // refused for the intended reason and not for some other one.
  EXPECT_NE(d3d11::lastReport().find(GetParam().named), std::string::npos) << d3d11::lastReport();
}

// Some rows break rules of D3D11 itself, others ask for something this device does not offer, such
// as an array of two. A 16 x 16 texture has five levels (16, 8, 4, 2, 1), so six is the first
// count too many. The numbers in the expected texts are the values of the D3D11 constants:
// BC1_UNORM is 71, the vertex buffer binding 0x1 and the cube flag 0x4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TexturesReject,
    testing::Values(
        BadTexture{"ZeroWidth", changed(kGood, [](D3D11_TEXTURE2D_DESC& d) { d.Width = 0; }), "size 0 x 16"},
        BadTexture{"TooManyMips", changed(kGood, [](D3D11_TEXTURE2D_DESC& d) { d.MipLevels = 6; }), "6 mip levels"},
        BadTexture{"Array", changed(kGood, [](D3D11_TEXTURE2D_DESC& d) { d.ArraySize = 2; }), "array size 2"},
        BadTexture{"Multisampled",
                   changed(kGood, [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 4; }), "sample count 4"},
        BadTexture{"CompressedFormat",
                   changed(kGood, [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_BC1_UNORM; }), "DXGI_FORMAT 71"},
        BadTexture{"DepthFormatAsRenderTarget",
                   changed(kGood,
                           [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT; }), "DXGI_FORMAT_D24_UNORM_S8_UINT"},
        BadTexture{"VertexBufferBinding", changed(kGood,
                                                  [](D3D11_TEXTURE2D_DESC& d) {
                                                    d.BindFlags = D3D11_BIND_VERTEX_BUFFER;
                                                  }), "bind flags 0x1"},
        BadTexture{"GenerateMipsWithoutRenderTarget", changed(kGood,
                                                              [](D3D11_TEXTURE2D_DESC& d) {
                                                                // Mip generation draws into the levels and reads
                                                                // them, so the flag needs both bindings. Here only
                                                                // the render target binding is gone.
                                                                d.BindFlags =
                                                                    D3D11_BIND_SHADER_RESOURCE;
                                                                d.MiscFlags =
                                                                    D3D11_RESOURCE_MISC_GENERATE_MIPS;
                                                              }), "D3D11_RESOURCE_MISC_GENERATE_MIPS"},
        BadTexture{"DynamicRenderTarget", changed(kGood,
                                                  [](D3D11_TEXTURE2D_DESC& d) {
                                                    // Dynamic usage goes with CPU write access, so that
                                                    // pair is in order; the conflict is with the render
                                                    // target binding kept from kGood.
                                                    d.Usage = D3D11_USAGE_DYNAMIC;
                                                    d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
                                                  }), "dynamic"},
        BadTexture{"CubeMap", changed(kGood,
                                      [](D3D11_TEXTURE2D_DESC& d) {
                                        d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
                                      }), "misc flags 0x4"}),
    [](const testing::TestParamInfo<BadTexture>& info) { return std::string(info.param.name); });

TEST_F(Textures, DepthTextureWithItsView) {
  ID3D11Texture2D* depth = makeTexture(32, 16, DXGI_FORMAT_D24_UNORM_S8_UINT,
                                       D3D11_BIND_DEPTH_STENCIL);
  ASSERT_NE(depth, nullptr);
  ID3D11DepthStencilView* view = nullptr;
  // Without a description the view takes its format and dimension from the texture, as the two
  // checks below confirm.
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &view), S_OK);
  D3D11_DEPTH_STENCIL_VIEW_DESC desc;
  view->GetDesc(&desc);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(desc.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE2D);
  ID3D11ShaderResourceView* srv = reinterpret_cast<ID3D11ShaderResourceView*>(uintptr_t(1));
  EXPECT_EQ(device->CreateShaderResourceView(depth, nullptr, &srv), E_INVALIDARG)
      << "not bound as a shader resource";
  EXPECT_EQ(srv, nullptr);
  view->Release();
  depth->Release();
}

// A request for count levels starting at first, where UINT(-1) means the rest of the chain.
// resolvedCount is what GetDesc must then return; it is not read in rows that expect a failure.
struct SrvRange {
  const char* name;
  UINT first, count;
  HRESULT expected;
  UINT resolvedCount;
};

class ShaderResourceViews : public D3D11Test, public testing::WithParamInterface<SrvRange> {};

TEST_P(ShaderResourceViews, MipRanges) {
  // Five levels are the full chain of a 16 x 16 texture, so valid level numbers run from 0 to 4.
  ID3D11Texture2D* texture = makeTexture(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM,
                                         D3D11_BIND_SHADER_RESOURCE, 5);
  // The format stays zero, which is DXGI_FORMAT_UNKNOWN and stands for the texture's own; the view
  // must report the real one.
  D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
  desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  desc.Texture2D.MostDetailedMip = GetParam().first;
  desc.Texture2D.MipLevels = GetParam().count;
  ID3D11ShaderResourceView* view = nullptr;
  EXPECT_EQ(device->CreateShaderResourceView(texture, &desc, &view), GetParam().expected);
  // Rows that expect a failure leave view null and skip the read-back.
  if (view != nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC read;
    view->GetDesc(&read);
    EXPECT_EQ(read.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(read.Texture2D.MostDetailedMip, GetParam().first);
    EXPECT_EQ(read.Texture2D.MipLevels, GetParam().resolvedCount);
    view->Release();
  }
  texture->Release();
}

// From level 2 the rest is 5 - 2 = 3 levels. The request for 3 levels from level 3 would end at
// level 5, one past the last, and is refused, not shortened. A count of zero is refused as well.
INSTANTIATE_TEST_SUITE_P(Cases, ShaderResourceViews,
                         testing::Values(SrvRange{"AllLevels", 0, UINT(-1), S_OK, 5},
                                         SrvRange{"AllFromLevel2", 2, UINT(-1), S_OK, 3},
                                         SrvRange{"TwoFromLevel1", 1, 2, S_OK, 2},
                                         SrvRange{"LastLevelOnly", 4, 1, S_OK, 1},
                                         SrvRange{"FirstPastTheChain", 5, 1, E_INVALIDARG, 0},
                                         SrvRange{"RangePastTheChain", 3, 3, E_INVALIDARG, 0},
                                         SrvRange{"NoLevels", 0, 0, E_INVALIDARG, 0}),
                         [](const testing::TestParamInfo<SrvRange>& info) { return std::string(info.param.name); });

TEST_F(Textures, ViewsRejectAnotherFormatOrDimension) {
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
  // Same texel size but another channel order: a view may not reinterpret RGBA texels as BGRA.
  srv.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  srv.Texture2D.MipLevels = 1;
  ID3D11ShaderResourceView* view = nullptr;
  EXPECT_EQ(device->CreateShaderResourceView(texture, &srv, &view), E_INVALIDARG);
  // Back to the texture's own format, so that only the array dimension is left to refuse.
  srv.Format = DXGI_FORMAT_UNKNOWN;
  srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  EXPECT_EQ(device->CreateShaderResourceView(texture, &srv, &view), E_INVALIDARG);
  EXPECT_EQ(view, nullptr);
  texture->Release();
}

// Fills level 0 of an RGBA32F texture: texel (x, y) = (x, y, x + 10 y, 1).
ID3D11Texture2D* makeRamp(D3D11Test& test, UINT size, UINT mipLevels) {
  // The size is widened before multiplying, so the count is computed in size_t. The caller owns
  // the texture that is returned.
  std::vector<float> texels(size_t(size) * size * 4);
  for (UINT y = 0; y < size; ++y)
    for (UINT x = 0; x < size; ++x) {
      // Four floats per texel, row after row: with size 4, texel (1, 2) starts at (2 x 4 + 1) x 4
      // = 36.
      float* t = &texels[(size_t(y) * size + x) * 4];
      t[0] = float(x), t[1] = float(y), t[2] = float(x + 10 * y), t[3] = 1.0f;
    }
  // Mip generation needs both bindings along with the flag; the table of refused descriptions has
  // a row for the missing one.
  ID3D11Texture2D* texture = test.makeTexture(size, size, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                              mipLevels, D3D11_RESOURCE_MISC_GENERATE_MIPS);
  // No box means the whole of level 0, with rows of size x 16 bytes. The lower levels are not
  // written here, which GenerateMipsStaysWithinTheViewsRange depends on.
  test.context->UpdateSubresource(texture, 0, nullptr, texels.data(), size * 16, 0);
  return texture;
}

TEST_F(Textures, GenerateMipsAveragesEachLevelFromTheOneAbove) {
  ID3D11Texture2D* texture = makeRamp(*this, 4, 0);
  ID3D11ShaderResourceView* view = makeSrv(texture);
  context->GenerateMips(view);
  float texel[4];
  readTexel(texture, 1, 0, texel, 1);  // averages x 2..3, y 0..1
  // The mean of x 2 and 3 is 2.5, of y 0 and 1 is 0.5, and the third channel follows as 2.5 + 10 x
  // 0.5 = 7.5.
  EXPECT_FLOAT_EQ(texel[0], 2.5f);
  EXPECT_FLOAT_EQ(texel[1], 0.5f);
  EXPECT_FLOAT_EQ(texel[2], 7.5f);
  EXPECT_FLOAT_EQ(texel[3], 1.0f);
  readTexel(texture, 0, 0, texel, 2);  // the average of the whole level 0
  // x and y each average 0 to 3, giving 1.5, and 1.5 + 15 = 16.5. Level 2 can only come out right
  // if level 1 was finished before it.
  EXPECT_FLOAT_EQ(texel[0], 1.5f);
  EXPECT_FLOAT_EQ(texel[1], 1.5f);
  EXPECT_FLOAT_EQ(texel[2], 16.5f);
  view->Release();
  texture->Release();
}

TEST_F(Textures, GenerateMipsStaysWithinTheViewsRange) {
  ID3D11Texture2D* texture = makeRamp(*this, 4, 0);
  // The view covers levels 0 and 1 of the three that a 4 x 4 texture has.
  ID3D11ShaderResourceView* upper = makeSrv(texture, 0, 2);
  context->GenerateMips(upper);
  float texel[4];
  readTexel(texture, 0, 0, texel, 1);
  // Alpha tells the two apart: it is 1 throughout level 0, so a generated level averages to 1,
  // while an untouched level still reads 0.
  EXPECT_EQ(texel[3], 1.0f) << "level 1 is in the view";
  readTexel(texture, 0, 0, texel, 2);
  EXPECT_EQ(texel[3], 0.0f) << "level 2 is not";
  upper->Release();
  texture->Release();
}

TEST_F(Textures, GenerateMipsRoundsUnormAndNeedsTheFlag) {
  // Red sums to 255 and green to 10 + 20 + 30 + 41 = 101; divided by four they give 63.75 and
  // 25.25, one fraction for each direction of rounding. Blue is 255 throughout and must stay so,
  // which a sum kept in 8 bits would spoil.
  const uint8_t texels[2 * 2 * 4] = {0, 10, 255, 255, 0, 20, 255, 255,
                                     0, 30, 255, 255, 255, 41, 255, 255};
  D3D11_TEXTURE2D_DESC desc = textureDesc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM,
                                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 2,
                                          D3D11_RESOURCE_MISC_GENERATE_MIPS);
  // Level 1 begins as a copy of the first texel, with red 0 and green 10, so a level that was not
  // generated can be told from one that was.
  const D3D11_SUBRESOURCE_DATA initial[] = {{texels, 8, 0}, {texels, 4, 0}};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, &texture), S_OK);
  ID3D11ShaderResourceView* view = makeSrv(texture);
  context->GenerateMips(view);
  const uint8_t* top = texelBytes(texture, 0, 0, 1);
  EXPECT_EQ(top[0], 64) << "63.75 rounds up";
  EXPECT_EQ(top[1], 25) << "25.25 rounds down";
  EXPECT_EQ(top[2], 255);
  view->Release();
  texture->Release();

  // The same description and data without the flag, so the flag is the only difference from the
  // first half.
  desc.MiscFlags = 0;
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, &texture), S_OK);
  view = makeSrv(texture);
  context->GenerateMips(view);
  // Green keeps the 10 it was created with; generation would have made it 25.
  EXPECT_EQ(texelBytes(texture, 0, 0, 1)[1], 10) << "without the flag nothing is generated";
  view->Release();
  texture->Release();
}

TEST_F(Textures, DynamicTexturesMapForWritingStagingForReading) {
  D3D11_TEXTURE2D_DESC desc = textureDesc(4, 2, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_SHADER_RESOURCE);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Texture2D* dynamic = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &dynamic), S_OK);
  D3D11_MAPPED_SUBRESOURCE mapped;
  // Discarding makes the old contents undefined, so the loop below writes each of the eight
  // texels.
  ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // Four floats need 16 bytes, but the mapped pitch may be larger. Rows are therefore stepped by
  // RowPitch and not by the width.
  ASSERT_GE(mapped.RowPitch, 16u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<float*>(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch)[x] =
          float(x + 4 * y);
  // A resource must not be mapped while it is copied, so this comes before CopyResource.
  context->Unmap(dynamic, 0);

  // A staging texture cannot be bound to the pipeline, so the bind flags go. Size and format stay,
  // as CopyResource requires them to match.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
  context->CopyResource(staging, dynamic);
  ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Texel (3, 1) was written as 3 + 4 x 1 = 7. It is the last one, so the value also shows that
  // the second row was found through the pitch.
  EXPECT_EQ(reinterpret_cast<const float*>(static_cast<uint8_t*>(mapped.pData) + mapped.RowPitch)[3],
            7.0f);
  context->Unmap(staging, 0);
  // Discarding is reserved for dynamic textures. The texture was unmapped just before, so the
  // refusal is about the map type and not about a mapping still open.
  EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
  staging->Release();
  dynamic->Release();
}

}  // namespace
