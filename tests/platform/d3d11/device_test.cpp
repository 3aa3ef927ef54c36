// Device creation, reference counting and QueryInterface.
#include "d3d11/buffer.h"
#include "d3d11/texture2d.h"
#include "d3d11_fixture.h"

namespace {

// Checks how a device is created, how references to it, its context, textures and views are
// counted, and which objects the layer accepts as its own. The counting tests read the values
// returned by AddRef and Release, so the order of calls matters and each expected number depends
// on the calls before it. Those on the shared fixture must also end with balanced references,
// because TearDown expects the device's count to reach zero. The last tests pass a hand-written
// texture class to the interop functions to see it turned away.
TEST(D3D11CreateDevice, WithoutOutputsReportsTheFeatureLevelOnly) {
  // Starts at a level other than the expected one, so an output left untouched fails the check
  // below.
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                              D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0, D3D11_SDK_VERSION,
                              nullptr, &level, nullptr),
            S_FALSE);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
}

TEST(D3D11CreateDevice, GrantsTheFirstListedLevel) {
  // The lower level comes first on purpose: the list is in order of preference, so 10_0 is granted
  // although 11_0 is listed as well.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_11_0};
  ID3D11Device* device = nullptr;
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                              D3D11_SDK_VERSION, &device, &level, nullptr),
            S_OK);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
  EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_0);
  // No context was asked for, so the creation reference is the only one and a single Release ends
  // the device.
  EXPECT_EQ(device->Release(), 0u);
}

// One creation call that must fail. Each row below departs from a valid call in a single argument,
// so the expected code can be traced to that argument.
struct BadCreation {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  D3D_DRIVER_TYPE driverType;
  UINT flags;
  D3D_FEATURE_LEVEL level;  // 0: default list
  UINT sdkVersion;
  HRESULT expected;
};

class D3D11CreateDeviceRejects : public testing::TestWithParam<BadCreation> {};

TEST_P(D3D11CreateDeviceRejects, WithOutputsLeftNull) {
  const BadCreation& c = GetParam();
  // Non-null markers: the null checks at the end pass only if the failing call itself cleared both
  // outputs.
  ID3D11Device* device = reinterpret_cast<ID3D11Device*>(uintptr_t(1));
  ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(uintptr_t(1));
  const D3D_FEATURE_LEVEL levels[] = {c.level};
  // A level of 0 turns into a null list with count 0, which requests the default levels; another
  // value is passed as a list of one.
  EXPECT_EQ(D3D11CreateDevice(nullptr, c.driverType, nullptr, c.flags,
                              c.level != 0 ? levels : nullptr, c.level != 0 ? 1 : 0, c.sdkVersion,
                              &device, nullptr, &context),
            c.expected);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(context, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3D11CreateDeviceRejects,
    testing::Values(
        BadCreation{"OldSdk", D3D_DRIVER_TYPE_HARDWARE, 0, D3D_FEATURE_LEVEL(0), 6, E_INVALIDARG},
        BadCreation{"ReferenceDriver", D3D_DRIVER_TYPE_REFERENCE, 0, D3D_FEATURE_LEVEL(0), 7,
                    DXGI_ERROR_UNSUPPORTED},
        BadCreation{"SwitchToRef", D3D_DRIVER_TYPE_HARDWARE, D3D11_CREATE_DEVICE_SWITCH_TO_REF,
                    D3D_FEATURE_LEVEL(0), 7, E_INVALIDARG},
        BadCreation{"Level11_1", D3D_DRIVER_TYPE_HARDWARE, 0, D3D_FEATURE_LEVEL(0xb100), 7,
                    E_INVALIDARG}),
    [](const testing::TestParamInfo<BadCreation>& info) { return std::string(info.param.name); });

using DeviceRefs = D3D11Test;

TEST_F(DeviceRefs, ContextReferencesAreDeviceReferences) {
  ID3D11Device* fromContext = nullptr;
  // GetDevice adds a reference for the caller, taking the count from 2 to 3.
  context->GetDevice(&fromContext);
  EXPECT_EQ(fromContext, device);
  // device: the fixture's, the context's, this one.
  EXPECT_EQ(fromContext->Release(), 2u);
  // The context returns the device's count: 2 before the call, 3 after it. The next two lines move
  // the same count through the device, down to 2 and back to 3.
  EXPECT_EQ(context->AddRef(), 3u);
  EXPECT_EQ(device->Release(), 2u);
  EXPECT_EQ(device->AddRef(), 3u);
  // Undoes the AddRef made through the context and leaves the two references TearDown will drop.
  // The context is still usable afterwards.
  context->Release();
  EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
}

TEST_F(DeviceRefs, ChildrenHoldTheDeviceAndViewsHoldTheirTexture) {
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11ShaderResourceView* view = makeSrv(texture);
  // AddRef is called for the count it returns, and the Release that follows takes the extra
  // reference back.
  EXPECT_EQ(device->AddRef(), 5u) << "fixture, context, texture, view, this";
  device->Release();

  // Returns 0 although the view still needs the texture: the view's hold is not part of the count
  // the caller sees.
  EXPECT_EQ(texture->Release(), 0u);
  ID3D11Resource* resource = nullptr;
  // Takes the texture's visible count from 0 back to 1, so the Release below returns 0 again.
  view->GetResource(&resource);
  ASSERT_EQ(resource, texture) << "the view kept its texture alive";
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&dimension);
  EXPECT_EQ(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
  EXPECT_EQ(resource->Release(), 0u);
  // Dropping the view also lets go of the texture it kept, which is why the device's count falls
  // back to the fixture, the context and the probing AddRef.
  EXPECT_EQ(view->Release(), 0u);
  EXPECT_EQ(device->AddRef(), 3u) << "neither holds the device any more";
  device->Release();
}

TEST_F(DeviceRefs, GetReturnsABoundObjectWithANewReference) {
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11ShaderResourceView* view = makeSrv(texture);
  // The view keeps the texture alive from here on, so the test needs no pointer to it any more.
  texture->Release();
  context->PSSetShaderResources(0, 1, &view);
  EXPECT_EQ(view->Release(), 0u) << "bound only";
  ID3D11ShaderResourceView* bound = nullptr;
  // The getter adds a reference, bringing the view from 0 to 1; the Release after the checks
  // returns it to 0 while the slot still holds the view.
  context->PSGetShaderResources(0, 1, &bound);
  ASSERT_EQ(bound, view);
  D3D11_SHADER_RESOURCE_VIEW_DESC desc;
  bound->GetDesc(&desc);
  // makeSrv left the format unknown, so this value was filled in from the texture.
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(bound->Release(), 0u);
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);  // the view goes now
}

// Works without the fixture because the test has to release the device itself and see the final
// count.
TEST(DeviceLifetime, BoundObjectsDoNotKeepTheDeviceAlive) {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, &context),
            S_OK);
  D3D11_TEXTURE2D_DESC desc = D3D11Test::textureDesc(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                     D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11RenderTargetView* target = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &target), S_OK);
  context->OMSetRenderTargets(1, &target, nullptr);
  // The program's release order: views, textures, context, device.
  EXPECT_EQ(target->Release(), 0u);
  EXPECT_EQ(texture->Release(), 0u);
  // What remains is the device's own creation reference. Had the bound target counted, this would
  // return 2 and the next Release 1.
  EXPECT_EQ(context->Release(), 1u);
  EXPECT_EQ(device->Release(), 0u) << "the device goes, and the still-bound target with it";
}

// An interface to ask a texture for, and whether it should be answered.
struct InterfaceCase {
  const char* name;
  const IID* iid;
  bool answered;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one D3D11Test already has.
class TextureQueryInterface : public D3D11Test,
                              public testing::WithParamInterface<InterfaceCase> {};

TEST_P(TextureQueryInterface, AnswersItsOwnInterfacesOnly) {
  ID3D11Texture2D* texture = makeTexture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
  // A non-null marker, so the refusing cases prove that QueryInterface wrote null.
  void* object = reinterpret_cast<void*>(uintptr_t(1));
  HRESULT result = texture->QueryInterface(*GetParam().iid, &object);
  if (GetParam().answered) {
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(object, static_cast<void*>(texture));
    // The answer carries its own reference: 2 after the query, 1 after this Release. Any COM
    // interface pointer can be released as IUnknown, since those methods come first in its table.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u);
  } else {
    EXPECT_EQ(result, E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(texture->Release(), 0u);
}

// The true rows are the texture's interface and its bases. The false ones are a sibling resource
// type, the device and a DXGI interface.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureQueryInterface,
    testing::Values(InterfaceCase{"IUnknown", &IID_IUnknown, true},
                    InterfaceCase{"DeviceChild", &IID_ID3D11DeviceChild, true},
                    InterfaceCase{"Resource", &IID_ID3D11Resource, true},
                    InterfaceCase{"Texture2D", &IID_ID3D11Texture2D, true},
                    InterfaceCase{"Buffer", &IID_ID3D11Buffer, false},
                    InterfaceCase{"Device", &IID_ID3D11Device, false},
                    InterfaceCase{"SwapChain", &IID_IDXGISwapChain, false}),
    [](const testing::TestParamInfo<InterfaceCase>& info) { return std::string(info.param.name); });

// A texture from somewhere else: the interop functions must not take it for one of ours.
struct ForeignTexture final : ID3D11Texture2D {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constant because the tests keep this object on the stack, where it must not
  // delete itself.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { *device = nullptr; }
  // Reports itself as a 2D texture, so a check that relied on GetType alone would accept it.
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* d) override {
    *d = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = {}; }
};

using Interop = D3D11Test;

TEST_F(Interop, SeesTheTexturesOwnStorageAndNothingElse) {
  // Width and height differ, so swapping them would show.
  ID3D11Texture2D* texture = makeTexture(3, 5, DXGI_FORMAT_R32G32B32A32_FLOAT);
  gpu::Image* image = d3d11::imageOfTexture(texture);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 3);
  EXPECT_EQ(image->height(), 5);
  EXPECT_EQ(image->format(), gpu::TexelFormat::RGBA32Float);

  ID3D11RenderTargetView* target = makeRtv(texture);
  const float colour[4] = {0.25f, 0.5f, 2.0f, -1.0f};
  context->ClearRenderTargetView(target, colour);
  float texel[4];
  // Column 2 of row 4, the last texel of the 3 x 5 image: four row pitches plus 2 times 16 bytes,
  // at four floats per texel. Its blue value of 2.0 also shows that the clear did not clamp to 1.
  std::memcpy(texel, image->data() + image->rowPitch() * 4 + 16 * 2, sizeof texel);
  EXPECT_EQ(texel[2], 2.0f) << "what the device wrote is in the image";

  ForeignTexture foreign;
  EXPECT_EQ(d3d11::imageOfTexture(&foreign), nullptr);
  EXPECT_EQ(d3d11::imageOfTexture(nullptr), nullptr);
  EXPECT_TRUE(d3d11::isSoftwareDevice(device));
  EXPECT_FALSE(d3d11::isSoftwareDevice(nullptr));
  target->Release();
  texture->Release();
}

// The layer takes an interface pointer for one of its objects only when it is
// one, of that kind: not another kind behind a shared interface, not a
// foreign implementation of the same interface.
TEST_F(Interop, TakesOnlyItsOwnObjectsOfTheKindAsked) {
  ID3D11Texture2D* texture = makeTexture(2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT);
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = 16;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
  ForeignTexture foreign;
  // All four go in as the shared base interface, so the static type gives no hint of the kind. The
  // two tables below follow the same order: the buffer at index 1 must be refused as a texture and
  // accepted as a buffer.
  ID3D11Resource* const resources[] = {texture, buffer, &foreign, nullptr};
  const bool isTexture[] = {true, false, false, false};
  const bool isBuffer[] = {false, true, false, false};
  for (size_t i = 0; i < std::size(resources); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d3d11::asTexture2D(resources[i]) != nullptr, isTexture[i]);
    EXPECT_EQ(d3d11::asBuffer(resources[i]) != nullptr, isBuffer[i]);
    if (isTexture[i]) {
      // Cast back to the interface, the result must be the very pointer passed in.
      EXPECT_EQ(static_cast<ID3D11Resource*>(d3d11::asTexture2D(resources[i])), resources[i]);
    }
    if (isBuffer[i]) {
      EXPECT_EQ(static_cast<ID3D11Resource*>(d3d11::asBuffer(resources[i])), resources[i]);
    }
  }
  // Passing the foreign object as a texture pointer instead of a resource pointer does not get it
  // accepted either.
  EXPECT_EQ(d3d11::asTexture2D(static_cast<ID3D11Texture2D*>(&foreign)), nullptr);
  buffer->Release();
  texture->Release();
}

}  // namespace
