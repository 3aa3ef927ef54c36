// The immediate context: clears, the target / shader-resource hazard rule,
// state objects and their defaults as the pipeline receives them.
#include "d3d11/device_context.h"
#include "d3d11_fixture.h"

namespace {

// Checks the immediate context from two sides: the texels that clears leave in a texture, and the
// gpu::DrawState into which bound views and state objects are translated. The fixture reads that
// draw state from the implementation's own context class and the API's view of the same bindings
// through the getters, so tests can compare both. Bindings persist on the context, which is why
// tests that bind objects reset them with ClearState or a null binding. In the hazard tests the
// order of calls is the subject: a new target pushes out views of its texture, and such a view
// cannot be bound until the target is replaced.
class Context : public D3D11Test {
 public:
  // The cast holds only while the fixture's context is a d3d11::DeviceContext, as nothing checks
  // it at run time.
  const gpu::DrawState& drawState() {
    return static_cast<d3d11::DeviceContext*>(context)->drawState();
  }
  // Returns the view for comparison only. The getter adds a reference, which is released at once
  // so that the checks leave the counts balanced; the pointer is therefore not the caller's to
  // release.
  ID3D11ShaderResourceView* boundPixelView(UINT slot) {
    ID3D11ShaderResourceView* view = nullptr;
    context->PSGetShaderResources(slot, 1, &view);
    if (view != nullptr) view->Release();  // the test's textures outlive the check
    return view;
  }
};

// value goes into red and alpha, and expected is the byte both must hold after conversion.
struct UnormClear {
  const char* name;
  float value;
  uint8_t expected;
};

class ClearUnorm : public Context, public testing::WithParamInterface<UnormClear> {};

TEST_P(ClearUnorm, RoundsToNearestAndClamps) {
  ID3D11Texture2D* texture = makeTexture(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* target = makeRtv(texture);
  // Green and blue are fixed at the two ends of the range, so a channel written to the wrong place
  // shows in most cases.
  const float colour[4] = {GetParam().value, 0.0f, 1.0f, GetParam().value};
  context->ClearRenderTargetView(target, colour);
  // Visits all six texels, so a clear that stops short of a row's end or skips a row is caught.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* texel = texelBytes(texture, x, y);
      EXPECT_EQ(texel[0], GetParam().expected);
      EXPECT_EQ(texel[1], 0);
      EXPECT_EQ(texel[2], 255);
      EXPECT_EQ(texel[3], GetParam().expected);
    }
  target->Release();
  texture->Release();
}

// A third and a fifth land on whole bytes, 85 and 51, while 1.5 and -0.25 would leave the byte's
// range without the clamp.
INSTANTIATE_TEST_SUITE_P(Cases, ClearUnorm,
                         testing::Values(UnormClear{"Half", 0.5f, 128}, UnormClear{"OneThird", 1.0f / 3.0f, 85},
                                         UnormClear{"OneFifth", 0.2f, 51}, UnormClear{"JustBelowHalf", 0.499f, 127},
                                         UnormClear{"AboveOneClamps", 1.5f, 255},
                                         UnormClear{"NegativeClamps", -0.25f, 0}),
                         [](const testing::TestParamInfo<UnormClear>& info) { return std::string(info.param.name); });

// The length of expected decides how many bytes are compared, so it must equal the texel size of
// the format.
struct FormatClear {
  const char* name;
  DXGI_FORMAT format;
  std::vector<uint8_t> expected;  // the first texel's bytes after a clear to (1, 0.5, 0, 0.25)
};

// Copies the floats as they lie in memory, so the expected bytes follow the machine's byte order
// just as the stored texels do.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

class ClearFormats : public Context, public testing::WithParamInterface<FormatClear> {};

// One texture of each colour format: the texel layout shows the table maps
// each DXGI format to the right storage.
TEST_P(ClearFormats, StoreTheirChannelsInTheirOwnOrder) {
  ID3D11Texture2D* texture = makeTexture(2, 2, GetParam().format);
  ASSERT_NE(texture, nullptr);
  ID3D11RenderTargetView* target = makeRtv(texture);
  // Four different values make a swapped channel visible. As bytes they are 255, 128, 0 and 64,
  // the last from 0.25 * 255 = 63.75.
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  context->ClearRenderTargetView(target, colour);
  // The last texel of the 2x2 texture is read, which also requires the clear to reach the second
  // row.
  const uint8_t* texel = texelBytes(texture, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + GetParam().expected.size()), GetParam().expected);
  target->Release();
  texture->Release();
}

// B8G8R8A8 stores blue first, so the same colour reads 0, 128, 255, 64. R8 keeps just red and A8
// just alpha.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearFormats,
    testing::Values(
        FormatClear{"R8G8B8A8", DXGI_FORMAT_R8G8B8A8_UNORM, {255, 128, 0, 64}},
        FormatClear{"B8G8R8A8", DXGI_FORMAT_B8G8R8A8_UNORM, {0, 128, 255, 64}},
        FormatClear{"R8", DXGI_FORMAT_R8_UNORM, {255}},
        FormatClear{"A8", DXGI_FORMAT_A8_UNORM, {64}},
        FormatClear{"R32", DXGI_FORMAT_R32_FLOAT, floatBytes({1.0f})},
        FormatClear{"R32G32", DXGI_FORMAT_R32G32_FLOAT, floatBytes({1.0f, 0.5f})},
        FormatClear{"R32G32B32A32", DXGI_FORMAT_R32G32B32A32_FLOAT,
                    floatBytes({1.0f, 0.5f, 0.0f, 0.25f})}),
    [](const testing::TestParamInfo<FormatClear>& info) { return std::string(info.param.name); });

TEST_F(Context, ClearDepthWritesTheDepthTarget) {
  ID3D11Texture2D* depth = makeTexture(4, 4, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
  ID3D11DepthStencilView* view = nullptr;
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &view), S_OK);
  context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, 0.25f, 0);
  // A D32 texel is one 4-byte float, compared here bit for bit; 0.25 is exactly representable.
  EXPECT_EQ(std::vector<uint8_t>(texelBytes(depth, 3, 3), texelBytes(depth, 3, 3) + 4),
            floatBytes({0.25f}));
  // Passes a different depth, 0.75, together with the stencil flag alone, so a clear that ignored
  // the flags would change the texel.
  context->ClearDepthStencilView(view, D3D11_CLEAR_STENCIL, 0.75f, 0);
  EXPECT_EQ(std::vector<uint8_t>(texelBytes(depth, 3, 3), texelBytes(depth, 3, 3) + 4),
            floatBytes({0.25f}))
      << "a stencil-only clear leaves depth";
  view->Release();
  depth->Release();
}

TEST_F(Context, ClearFloatTargetKeepsExactValuesAndOnlyTheViewsLevel) {
  // The final 2 asks for two mip levels. Level 1 of a 4x4 texture is 2x2, which makes (1, 1) its
  // last texel below.
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                         D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 2);
  ID3D11RenderTargetView* level1 = makeRtv(texture, 1);
  // Includes values outside 0..1, which a float format must store without clamping. Exact
  // comparison is right because no conversion takes place.
  const float colour[4] = {0.1f, -3.0f, 1e6f, 0.75f};
  context->ClearRenderTargetView(level1, colour);
  float texel[4];
  readTexel(texture, 1, 1, texel, 1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(texel[c], colour[c]);
  // Level 0 was never written, so this also relies on a new texture starting out as zeros.
  readTexel(texture, 0, 0, texel, 0);
  EXPECT_EQ(texel[0], 0.0f) << "level 0 untouched";
  level1->Release();
  texture->Release();
}

TEST_F(Context, BindingATargetUnbindsItsShaderResourceViewsInEveryStage) {
  ID3D11Texture2D* a = makeTexture(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
  ID3D11Texture2D* b = makeTexture(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
  ID3D11ShaderResourceView* readA = makeSrv(a);
  ID3D11ShaderResourceView* readB = makeSrv(b);
  ID3D11RenderTargetView* writeA = makeRtv(a);
  // The view of a goes into slot 4, next to a view of b in slot 3, so the test can tell dropping
  // one slot from dropping the whole range.
  ID3D11ShaderResourceView* views[] = {readB, readA};
  context->PSSetShaderResources(3, 2, views);
  context->VSSetShaderResources(0, 1, &readA);

  // Making a the target must remove its views from the pixel and the vertex stage alike, while b's
  // view stays.
  context->OMSetRenderTargets(1, &writeA, nullptr);
  EXPECT_EQ(boundPixelView(3), readB);
  EXPECT_EQ(boundPixelView(4), nullptr) << "a is being written";
  // The marker is not null, so the null expected below must come from the getter and not from the
  // initial value.
  ID3D11ShaderResourceView* vertexView = reinterpret_cast<ID3D11ShaderResourceView*>(uintptr_t(1));
  context->VSGetShaderResources(0, 1, &vertexView);
  EXPECT_EQ(vertexView, nullptr);
  // The same result is required in the draw state: slot 4 has lost its image and slot 3 still
  // refers to b.
  EXPECT_EQ(drawState().pixelBindings.textures[4].image, nullptr);
  EXPECT_EQ(drawState().pixelBindings.textures[3].image, d3d11::imageOfTexture(b));

  // While a is a target, binding its view binds null instead.
  context->PSSetShaderResources(0, 1, &readA);
  EXPECT_EQ(boundPixelView(0), nullptr);
  EXPECT_EQ(drawState().pixelBindings.textures[0].image, nullptr);

  writeA->Release();
  readA->Release();
  readB->Release();
  a->Release();
  b->Release();
  // Drops the bindings that remain, among them writeA as the target and readB in slot 3, so they
  // do not reach the next test.
  context->ClearState();
}

TEST_F(Context, PingPongAlwaysReadsTheOtherTexture) {
  ID3D11Texture2D* textures[2] = {makeTexture(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT),
                                  makeTexture(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT)};
  ID3D11ShaderResourceView* reads[2] = {makeSrv(textures[0]), makeSrv(textures[1])};
  ID3D11RenderTargetView* writes[2] = {makeRtv(textures[0]), makeRtv(textures[1])};
  // As the program orders one pass: target first, then the effect binds the source.
  for (int pass = 0; pass < 6; ++pass) {
    // Even passes read texture 0 and write texture 1; odd passes do the reverse.
    const int from = pass % 2, to = 1 - from;
    context->OMSetRenderTargets(1, &writes[to], nullptr);
    // From the second pass on, the new target is the texture that slot 0 was reading, so setting
    // the target has to empty the slot. In the first pass the slot has not been filled yet.
    EXPECT_EQ(boundPixelView(0), nullptr) << "pass " << pass << ": last pass's source is the target";
    // This works only after the target has moved on: from was the previous pass's target, and
    // binding its view before the switch would have bound null.
    context->PSSetShaderResources(0, 1, &reads[from]);
    EXPECT_EQ(boundPixelView(0), reads[from]) << "pass " << pass;
    EXPECT_EQ(drawState().renderTargets[0].image, d3d11::imageOfTexture(textures[to]));
  }
  context->ClearState();
  for (int i = 0; i < 2; ++i) {
    writes[i]->Release();
    reads[i]->Release();
    textures[i]->Release();
  }
}

TEST_F(Context, HazardsAreTrackedPerMipLevelAndForDepthTargets) {
  ID3D11Texture2D* texture = makeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM,
                                         D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 2);
  // This view covers mip level 0 alone, whereas the next one spans both levels and so overlaps the
  // target on level 1.
  ID3D11ShaderResourceView* level0 = makeSrv(texture, 0, 1);
  ID3D11ShaderResourceView* all = makeSrv(texture);
  ID3D11RenderTargetView* level1 = makeRtv(texture, 1);
  ID3D11ShaderResourceView* views[] = {level0, all};
  context->PSSetShaderResources(0, 2, views);
  context->OMSetRenderTargets(1, &level1, nullptr);
  EXPECT_EQ(boundPixelView(0), level0) << "reads level 0 while level 1 is written";
  // The view of the whole chain includes the level being written, which is enough to drop it.
  EXPECT_EQ(boundPixelView(1), nullptr);

  ID3D11Texture2D* depth = makeTexture(8, 8, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
  ID3D11DepthStencilView* depthView = nullptr;
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
  // Setting no colour target and a depth view replaces the earlier target, so level 1 is no longer
  // written and the full view can be bound again.
  context->OMSetRenderTargets(0, nullptr, depthView);
  context->PSSetShaderResources(1, 1, &all);
  EXPECT_EQ(boundPixelView(1), all) << "no longer a target";
  // Unbinds everything before the objects are released.
  context->ClearState();
  // The explicit list type converts the different interfaces to IUnknown, so one loop can release
  // them all.
  for (IUnknown* object : std::initializer_list<IUnknown*>{level0, all, level1, depthView, depth, texture})
    object->Release();
}

TEST_F(Context, NullStatesAreTheDefaultStates) {
  // Binds states that differ from the defaults first, culling off and depth test off. Otherwise
  // the checks after the null calls could pass without those calls doing anything.
  D3D11_RASTERIZER_DESC raster = {};
  raster.FillMode = D3D11_FILL_SOLID;
  raster.CullMode = D3D11_CULL_NONE;
  raster.DepthClipEnable = TRUE;
  ID3D11RasterizerState* cullNone = nullptr;
  ASSERT_EQ(device->CreateRasterizerState(&raster, &cullNone), S_OK);
  D3D11_DEPTH_STENCIL_DESC depth = {};
  depth.DepthEnable = FALSE;
  // The write mask asks for depth writes although the test is off, so the false expected for
  // depth.write must come from DepthEnable.
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D11_COMPARISON_LESS;
  ID3D11DepthStencilState* depthDisabled = nullptr;
  ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthDisabled), S_OK);

  context->RSSetState(cullNone);
  context->OMSetDepthStencilState(depthDisabled, 0);
  EXPECT_EQ(drawState().raster.cull, gpu::CullMode::None);
  EXPECT_FALSE(drawState().depth.enable);
  EXPECT_FALSE(drawState().depth.write) << "no depth writes without the depth test";

  context->RSSetState(nullptr);
  context->OMSetDepthStencilState(nullptr, 0);
  // A null factor stands for 1 in all four channels, which the loop below checks.
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  EXPECT_EQ(drawState().raster.cull, gpu::CullMode::Back);
  EXPECT_FALSE(drawState().raster.frontCounterClockwise);
  EXPECT_TRUE(drawState().raster.depthClip);
  EXPECT_TRUE(drawState().depth.enable);
  EXPECT_TRUE(drawState().depth.write);
  EXPECT_EQ(drawState().depth.func, gpu::CompareFunc::Less);
  EXPECT_FALSE(drawState().blend.targets[0].enable);
  // The four low bits stand for the four colour channels, so the default writes them all.
  EXPECT_EQ(drawState().blend.targets[0].writeMask, 0xF);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(drawState().blend.blendFactor[c], 1.0f);
  // This test sets no sampler, so slot 3 shows that an empty slot still gives the pipeline a
  // sampler description to read instead of a null pointer.
  EXPECT_EQ(drawState().pixelBindings.samplers[3]->minFilter, gpu::Filter::Linear)
      << "an empty sampler slot is the default sampler";
  EXPECT_EQ(drawState().pixelBindings.samplers[3]->addressU, gpu::AddressMode::Clamp);
  cullNone->Release();
  depthDisabled->Release();
}

TEST_F(Context, BlendStateWithFactorAndMaskReachesThePipeline) {
  // IndependentBlendEnable stays zero, so the description of target 0 applies to the others too;
  // target 5 is checked for that below.
  D3D11_BLEND_DESC desc = {};
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ONE;
  target.DestBlendAlpha = D3D11_BLEND_ZERO;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  ID3D11BlendState* alphaBlend = nullptr;
  ASSERT_EQ(device->CreateBlendState(&desc, &alphaBlend), S_OK);
  // Four different factors, so that a wrong index or a channel swap in the copied factor shows.
  const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  context->OMSetBlendState(alphaBlend, factor, 0x0F);
  const gpu::BlendState& blend = drawState().blend;
  EXPECT_TRUE(blend.targets[0].enable);
  EXPECT_EQ(blend.targets[0].src, gpu::BlendFactor::SrcAlpha);
  EXPECT_EQ(blend.targets[0].dest, gpu::BlendFactor::InvSrcAlpha);
  EXPECT_EQ(blend.targets[0].srcAlpha, gpu::BlendFactor::One);
  EXPECT_EQ(blend.targets[0].destAlpha, gpu::BlendFactor::Zero);
  EXPECT_TRUE(blend.targets[5].enable) << "without independent blend every target uses target 0's";
  EXPECT_EQ(blend.blendFactor[1], 0.5f);
  EXPECT_EQ(blend.sampleMask, 0x0Fu);

  ID3D11BlendState* bound = nullptr;
  float readFactor[4];
  UINT mask = 0;
  // The getter adds a reference to the state it returns, so bound is released here in addition to
  // alphaBlend's own release at the end.
  context->OMGetBlendState(&bound, readFactor, &mask);
  EXPECT_EQ(bound, alphaBlend);
  EXPECT_EQ(readFactor[2], 0.75f);
  EXPECT_EQ(mask, 0x0Fu);
  bound->Release();
  // Puts the default blend state back, so alphaBlend is no longer bound when the test gives up its
  // last reference.
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  alphaBlend->Release();
}

TEST_F(Context, SamplerFilterBitsAndAddressModes) {
  D3D11_SAMPLER_DESC desc = {};
  // The magnification filter differs from the two around it, so taking it from a neighbouring
  // filter's bits would fail the checks.
  desc.Filter = D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR;
  // The three axes use three different modes, which makes a mix-up between them visible.
  desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.AddressV = D3D11_TEXTURE_ADDRESS_MIRROR;
  desc.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
  desc.BorderColor[2] = 0.5f;
  desc.MaxLOD = 3.0f;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
  context->PSSetSamplers(2, 1, &sampler);
  // Points to the sampler the pipeline would use in slot 2. It is read before the slot is emptied
  // further down.
  const gpu::SamplerDesc* bound = drawState().pixelBindings.samplers[2];
  EXPECT_EQ(bound->minFilter, gpu::Filter::Linear);
  EXPECT_EQ(bound->magFilter, gpu::Filter::Point);
  EXPECT_EQ(bound->mipFilter, gpu::Filter::Linear);
  EXPECT_EQ(bound->addressU, gpu::AddressMode::Wrap);
  EXPECT_EQ(bound->addressV, gpu::AddressMode::Mirror);
  EXPECT_EQ(bound->addressW, gpu::AddressMode::Border);
  EXPECT_EQ(bound->borderColor[2], 0.5f);
  EXPECT_EQ(bound->maxLod, 3.0f);
  // Empties the slot through an array of one null. The temporary vector lives until the end of the
  // statement, so its data stays valid for the call.
  context->PSSetSamplers(2, 1, std::vector<ID3D11SamplerState*>{nullptr}.data());
  sampler->Release();
}

// Each creation is refused with E_INVALIDARG. Where an output pointer starts as a non-null marker,
// the null found afterwards shows that the failing call wrote it.
TEST_F(Context, UnsupportedStatesFailWithNoObject) {
  D3D11_BLEND_DESC blend = {};
  blend.AlphaToCoverageEnable = TRUE;
  ID3D11BlendState* blendState = reinterpret_cast<ID3D11BlendState*>(uintptr_t(1));
  EXPECT_EQ(device->CreateBlendState(&blend, &blendState), E_INVALIDARG);
  EXPECT_EQ(blendState, nullptr);
  // Switches off the first cause of failure, so that the second refusal comes from the SRC1
  // factor; the remaining blend fields hold ordinary values.
  blend.AlphaToCoverageEnable = FALSE;
  blend.RenderTarget[0].BlendEnable = TRUE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC1_COLOR;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  blend.RenderTarget[0].BlendOp = blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  EXPECT_EQ(device->CreateBlendState(&blend, &blendState), E_INVALIDARG) << "dual source";

  D3D11_DEPTH_STENCIL_DESC depth = {};
  // A valid comparison is set so that StencilEnable is what the device objects to.
  depth.DepthFunc = D3D11_COMPARISON_LESS;
  depth.StencilEnable = TRUE;
  ID3D11DepthStencilState* depthState = reinterpret_cast<ID3D11DepthStencilState*>(uintptr_t(1));
  EXPECT_EQ(device->CreateDepthStencilState(&depth, &depthState), E_INVALIDARG);
  EXPECT_EQ(depthState, nullptr);

  D3D11_RASTERIZER_DESC raster = {};
  raster.FillMode = D3D11_FILL_WIREFRAME;
  raster.CullMode = D3D11_CULL_BACK;
  ID3D11RasterizerState* rasterState = reinterpret_cast<ID3D11RasterizerState*>(uintptr_t(1));
  EXPECT_EQ(device->CreateRasterizerState(&raster, &rasterState), E_INVALIDARG);
  EXPECT_EQ(rasterState, nullptr);

  D3D11_SAMPLER_DESC sampler = {};
  sampler.Filter = D3D11_FILTER_ANISOTROPIC;
  // Clamp addressing on all axes is supported, which leaves the anisotropic filter as the reason
  // for the refusal.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  ID3D11SamplerState* samplerState = reinterpret_cast<ID3D11SamplerState*>(uintptr_t(1));
  EXPECT_EQ(device->CreateSamplerState(&sampler, &samplerState), E_INVALIDARG);
  EXPECT_EQ(samplerState, nullptr);
}

TEST_F(Context, ViewportsAndScissorsReadBack) {
  const D3D11_VIEWPORT viewport = {0, 0, 512, 512, 0, 1};
  context->RSSetViewports(1, &viewport);
  EXPECT_EQ(drawState().viewport.width, 512.0f);
  UINT count = 0;
  // A null array asks just for the number of bound viewports, which comes back through count.
  context->RSGetViewports(&count, nullptr);
  EXPECT_EQ(count, 1u);
  D3D11_VIEWPORT read[2];
  // Asks for two viewports while one is bound. The entry beyond it must come back zeroed, not left
  // as the uninitialised memory read started with.
  count = 2;
  context->RSGetViewports(&count, read);
  EXPECT_EQ(read[0].Height, 512.0f);
  EXPECT_EQ(read[1].Width, 0.0f);

  // The rectangle is left, top, right, bottom, so index 2 in the check below is the right edge,
  // 30.
  const D3D11_RECT scissor = {1, 2, 30, 40};
  context->RSSetScissorRects(1, &scissor);
  D3D11_RASTERIZER_DESC desc = {};
  desc.FillMode = D3D11_FILL_SOLID;
  desc.CullMode = D3D11_CULL_NONE;
  // The rectangle was set while the scissor test was still off. Binding a state that turns it on
  // must pick up that rectangle, because the two are set by separate calls.
  desc.ScissorEnable = TRUE;
  ID3D11RasterizerState* state = nullptr;
  ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
  context->RSSetState(state);
  EXPECT_TRUE(drawState().raster.scissorEnable);
  EXPECT_EQ(drawState().raster.scissor[2], 30) << "the scissor survives a state change";
  // Returns to the default rasterizer state before the last reference to the test's own is
  // released.
  context->RSSetState(nullptr);
  state->Release();
}

}  // namespace
