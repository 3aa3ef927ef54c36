// Whole draws through the API: compiled HLSL, input layout, vertex buffer,
// constant buffer, texture and sampler, render targets.
#include <fstream>
#include <sstream>

#include "d3d11_fixture.h"

namespace {

// Draws small targets through the whole pipeline and compares the resulting texels with values
// worked out by hand. The fixture creates shaders, layout, buffers and sampler once per test;
// setScale fills the constant buffer, bindPass binds a complete pass, and the test then changes
// single bindings before it draws. That order matters, because bindPass sets its stages again and
// would undo an earlier change. The 64-byte vertex below is shared by the buffer, its stride and
// the layout offsets, which have to change together.
struct Vertex {
  float position[4];
  float normal[4];
  float texCoord0[4];
  float texCoord1[4];
};

// The program's full-screen triangle: texCoord0.xy runs from (0, 0) at the
// viewport's top-left corner to (1, 1) at its bottom-right corner.
const Vertex kFullScreen[3] = {
    {{-1, -1, 0.5f, 1}, {}, {0, 1, 0, 0}, {}},
    {{-1, 3, 0.5f, 1}, {}, {0, -1, 0, 0}, {}},
    {{3, -1, 0.5f, 1}, {}, {2, 1, 0, 0}, {}},
};

// The offsets follow Vertex: four members of 16 bytes each, at 0, 16, 32 and 48. Shaders are
// matched to these elements by semantic name and index, so one that reads fewer of them, or in
// another order, still fits.
const D3D11_INPUT_ELEMENT_DESC kVertexFormat[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Reads TEXCOORD0 before POSITION and skips NORMAL, so its input locations
// differ from those of the shader the layout is checked against.
const char* const kShaders = R"(
struct VSIn { float4 uv : TEXCOORD0; float4 position : POSITION; };
struct VSOut { float4 position : SV_Position; float4 uv : TEXCOORD0; };
VSOut VS(VSIn input) {
  VSOut output;
  output.position = input.position;
  output.uv = input.uv;
  return output;
}
cbuffer Params : register(b0) { float4 scale; };
Texture2D t0 : register(t0);
SamplerState pointSampler : register(s0);
float4 PSColour(VSOut input) : SV_Target { return scale; }
float4 PSTexture(VSOut input) : SV_Target { return t0.Sample(pointSampler, input.uv.xy) * scale; }
)";

// Turns each point into a quad over the whole viewport.
const char* const kQuadGeometryShader = R"(
struct VSOut { float4 position : SV_Position; float4 uv : TEXCOORD0; };
[maxvertexcount(4)]
void GS(point VSOut input[1], inout TriangleStream<VSOut> stream) {
  for (int i = 0; i < 4; ++i) {
    VSOut v = input[0];
    v.position = float4((i & 2) ? 1.0 : -1.0, (i & 1) ? 1.0 : -1.0, 0.5, 1.0);
    stream.Append(v);
  }
  stream.RestartStrip();
}
)";

// Reads the same two inputs in the other order, and colours from TEXCOORD0.x.
const char* const kOtherVertexShader = R"(
struct VSIn { float4 position : POSITION; float4 uv : TEXCOORD0; };
struct VSOut { float4 position : SV_Position; float4 uv : TEXCOORD0; };
VSOut VS(VSIn input) {
  VSOut output;
  output.position = input.position;
  output.uv = input.uv;
  return output;
}
float4 PS(VSOut input) : SV_Target { return float4(input.uv.x < 1.0 ? 1.0 : 0.0, 0, 0, 1); }
)";

// A file that cannot be opened yields no text; the compile in SetUp then finds no VS entry point
// and fails the test there.
std::string layoutSource() {
  std::ifstream file(QUENDLE_SOURCE_DIR "/Shader/Layout.fx");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class Draws : public D3D11Test {
 public:
  void SetUp() override {
    D3D11Test::SetUp();
    // The layout is created against this shader's input signature but later drawn with
    // vertexShader, whose inputs are in a different order. Draws therefore depend on matching by
    // semantic, not by position in the signature.
    ID3DBlob* layoutCode = compile(layoutSource(), "VS", "vs_5_0");
    ID3DBlob* vsCode = compile(kShaders, "VS", "vs_5_0");
    ID3DBlob* colourCode = compile(kShaders, "PSColour", "ps_5_0");
    ID3DBlob* textureCode = compile(kShaders, "PSTexture", "ps_5_0");
    ASSERT_TRUE(layoutCode && vsCode && colourCode && textureCode);
    ASSERT_EQ(device->CreateInputLayout(kVertexFormat, 4, layoutCode->GetBufferPointer(),
                                        layoutCode->GetBufferSize(), &layout),
              S_OK);
    ASSERT_EQ(device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(),
                                         nullptr, &vertexShader),
              S_OK);
    ASSERT_EQ(device->CreatePixelShader(colourCode->GetBufferPointer(),
                                        colourCode->GetBufferSize(), nullptr, &colourShader),
              S_OK);
    ASSERT_EQ(device->CreatePixelShader(textureCode->GetBufferPointer(),
                                        textureCode->GetBufferSize(), nullptr, &textureShader),
              S_OK);
    // The bytecode is needed only while the objects are being created; the tests draw long after
    // these blobs are gone.
    for (ID3DBlob* blob : {layoutCode, vsCode, colourCode, textureCode}) blob->Release();

    // Holds three vertices of 64 bytes, 192 in all, filled at creation from kFullScreen.
    D3D11_BUFFER_DESC vertices = {sizeof kFullScreen, D3D11_USAGE_DYNAMIC,
                                  D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 64};
    const D3D11_SUBRESOURCE_DATA data = {kFullScreen, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&vertices, &data, &vertexBuffer), S_OK);
    // 16 bytes hold the one float4, scale. Direct3D 11 requires constant buffer sizes to be
    // multiples of 16.
    D3D11_BUFFER_DESC constants = {16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                                   D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&constants, nullptr, &constantBuffer), S_OK);
    D3D11_SAMPLER_DESC sampler = {};
    // Point filtering returns a texel's value without blending in its neighbours, which the exact
    // comparisons in the ping-pong test rely on.
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    ASSERT_EQ(device->CreateSamplerState(&sampler, &pointSampler), S_OK);
  }

  void TearDown() override {
    // Unbinds everything first, so the context no longer keeps views, textures or shaders that a
    // test has already released.
    context->ClearState();
    for (IUnknown* object : std::initializer_list<IUnknown*>{
             layout, vertexShader, colourShader, textureShader, vertexBuffer, constantBuffer,
             pointSampler})
      if (object != nullptr) object->Release();
    D3D11Test::TearDown();
  }

  void setScale(float r, float g, float b, float a) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Discarding gives up the old contents, so the whole buffer has to be written; the four floats
    // fill its 16 bytes.
    ASSERT_EQ(context->Map(constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    const float scale[4] = {r, g, b, a};
    std::memcpy(mapped.pData, scale, sizeof scale);
    context->Unmap(constantBuffer, 0);
  }

  // Binds everything a full-screen pass needs into target, of size x size.
  void bindPass(ID3D11RenderTargetView* target, UINT size, ID3D11PixelShader* pixelShader) {
    // Neither a shader resource nor a geometry shader is bound here, so tests that use them bind
    // them themselves. No rasterizer state is set either: the default culls back faces, and
    // kFullScreen is wound clockwise on screen, which makes it front-facing.
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetInputLayout(layout);
    // Three vertices in a strip make exactly one triangle.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->PSSetConstantBuffers(0, 1, &constantBuffer);
    context->PSSetSamplers(0, 1, &pointSampler);
    context->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport = {0, 0, float(size), float(size), 0, 1};
    context->RSSetViewports(1, &viewport);
  }

  // Compares four bytes per texel, so it suits 8-bit RGBA targets. The assertion stops at the
  // first wrong texel instead of reporting all of them.
  void expectEveryTexel(ID3D11Texture2D* texture, int size, const uint8_t expected[4]) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint8_t* texel = texelBytes(texture, x, y);
        // The casts to int print the channels as numbers; a uint8_t would be printed as a
        // character.
        ASSERT_EQ(std::memcmp(texel, expected, 4), 0)
            << "(" << x << ", " << y << ") is " << int(texel[0]) << " " << int(texel[1]) << " "
            << int(texel[2]) << " " << int(texel[3]);
      }
  }

  ID3D11InputLayout* layout = nullptr;
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11PixelShader* colourShader = nullptr;
  ID3D11PixelShader* textureShader = nullptr;
  ID3D11Buffer* vertexBuffer = nullptr;
  ID3D11Buffer* constantBuffer = nullptr;
  ID3D11SamplerState* pointSampler = nullptr;
};

TEST_F(Draws, FullScreenTriangleCoversTheTargetWithTheConstantColour) {
  ID3D11Texture2D* texture = makeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* target = makeRtv(texture);
  setScale(0.25f, 0.5f, 0.75f, 1.0f);
  bindPass(target, 8, colourShader);
  context->Draw(3, 0);
  // Channels are scaled by 255 and rounded to nearest: 0.25 gives 63.75, so 64; 0.5 gives 127.5,
  // so 128; 0.75 gives 191.25, so 191.
  const uint8_t expected[4] = {64, 128, 191, 255};
  expectEveryTexel(texture, 8, expected);
  target->Release();
  texture->Release();
}

// The two vertex shaders read POSITION and TEXCOORD0 in opposite orders. A match kept from the
// previous shader would feed texture coordinates in as positions, and the triangle would no longer
// cover the target.
TEST_F(Draws, SwitchingVertexShadersRematchesTheLayout) {
  ID3DBlob* vsCode = compile(kOtherVertexShader, "VS", "vs_5_0");
  ID3DBlob* psCode = compile(kOtherVertexShader, "PS", "ps_5_0");
  ASSERT_TRUE(vsCode && psCode);
  ID3D11VertexShader* otherVertexShader = nullptr;
  ID3D11PixelShader* uvShader = nullptr;
  ASSERT_EQ(device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr,
                                       &otherVertexShader),
            S_OK);
  ASSERT_EQ(device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr,
                                      &uvShader),
            S_OK);
  vsCode->Release();
  psCode->Release();
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* target = makeRtv(texture);
  // Green comes from the constant buffer, which uvShader ignores, so the two draws of a round
  // cannot be mistaken for each other.
  setScale(0, 1, 0, 1);
  // Interleaved, so a stale match between layout and shader would show.
  for (int round = 0; round < 2; ++round) {
    bindPass(target, 4, colourShader);
    context->Draw(3, 0);
    const uint8_t green[4] = {0, 255, 0, 255};
    expectEveryTexel(texture, 4, green);
    context->VSSetShader(otherVertexShader, nullptr, 0);
    context->PSSetShader(uvShader, nullptr, 0);
    context->Draw(3, 0);
    // The rightmost of four pixel centres has u = 3.5 / 4 = 0.875, so the shader's comparison
    // picks 1.0 for red across the target.
    const uint8_t red[4] = {255, 0, 0, 255};  // u is below 1 everywhere in the viewport
    expectEveryTexel(texture, 4, red);
  }
  target->Release();
  texture->Release();
  otherVertexShader->Release();
  uvShader->Release();
}

// Takes away the vertex shader, the vertex buffer and the input layout in turn. The target starts
// white and the shader would write zeros, so a draw that got through would show.
TEST_F(Draws, MissingBindingsDrawNothing) {
  ID3D11Texture2D* texture = makeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* target = makeRtv(texture);
  const float white[4] = {1, 1, 1, 1};
  const uint8_t unchanged[4] = {255, 255, 255, 255};
  setScale(0, 0, 0, 0);
  context->ClearRenderTargetView(target, white);

  bindPass(target, 4, colourShader);
  context->VSSetShader(nullptr, nullptr, 0);
  context->Draw(3, 0);
  expectEveryTexel(texture, 4, unchanged);

  bindPass(target, 4, colourShader);
  ID3D11Buffer* none = nullptr;
  const UINT zero = 0;
  context->IASetVertexBuffers(0, 1, &none, &zero, &zero);
  context->Draw(3, 0);
  expectEveryTexel(texture, 4, unchanged);

  bindPass(target, 4, colourShader);
  context->IASetInputLayout(nullptr);
  context->Draw(3, 0);
  expectEveryTexel(texture, 4, unchanged);

  // The same pass with nothing missing does write, which proves that the unchanged results above
  // came from the missing bindings.
  bindPass(target, 4, colourShader);
  context->Draw(3, 0);
  const uint8_t black[4] = {0, 0, 0, 0};
  expectEveryTexel(texture, 4, black);
  target->Release();
  texture->Release();
}

TEST_F(Draws, PingPongPassesReadTheOtherTexture) {
  // Texel (x, y) of the start image: (x + 1, y + 1, 1, 1) / 8.
  std::vector<float> start(4 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      float* t = &start[(y * 4 + x) * 4];
      t[0] = (x + 1) / 8.0f, t[1] = (y + 1) / 8.0f, t[2] = t[3] = 1 / 8.0f;
    }
  ID3D11Texture2D* textures[2] = {makeTexture(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT),
                                  makeTexture(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT)};
  // The row pitch is 4 texels of 16 bytes. The null box updates the whole level.
  context->UpdateSubresource(textures[0], 0, nullptr, start.data(), 4 * 16, 0);
  ID3D11ShaderResourceView* reads[2] = {makeSrv(textures[0]), makeSrv(textures[1])};
  ID3D11RenderTargetView* writes[2] = {makeRtv(textures[0]), makeRtv(textures[1])};
  setScale(2, 2, 2, 2);
  for (int pass = 0; pass < 4; ++pass) {
    // Pass 0 reads texture 0 and writes texture 1, pass 1 goes back, and so on; after an even
    // number of passes the result is in texture 0.
    const int from = pass % 2, to = 1 - from;
    bindPass(writes[to], 4, textureShader);
    // Bound after the new target: until bindPass replaces it, this texture is still the previous
    // pass's target, and Direct3D 11 does not let a texture be bound for reading and writing at
    // once.
    context->PSSetShaderResources(0, 1, &reads[from]);
    context->Draw(3, 0);
  }
  // Four doublings: the start image times 16, back in texture 0.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      float texel[4];
      readTexel(textures[0], x, y, texel);
      // For x = 3 the start value is 4 / 8 = 0.5, and 0.5 * 16 = 8 = 2 * (3 + 1). Alpha goes from
      // 1 / 8 to 2. Doubling is exact in floating point, and target and source have equal sizes,
      // so each pixel samples its own texel.
      EXPECT_FLOAT_EQ(texel[0], 2.0f * (x + 1)) << x << ", " << y;
      EXPECT_FLOAT_EQ(texel[1], 2.0f * (y + 1)) << x << ", " << y;
      EXPECT_FLOAT_EQ(texel[3], 2.0f);
    }
  // The last pass leaves writes[0] and reads[1] bound; this lets go of them before they are
  // released.
  context->ClearState();
  for (int i = 0; i < 2; ++i) {
    writes[i]->Release();
    reads[i]->Release();
    textures[i]->Release();
  }
}

TEST_F(Draws, GeometryShaderExpandsPointsAndMustMatchTheTopology) {
  ID3DBlob* code = compile(kQuadGeometryShader, "GS", "gs_5_0");
  ASSERT_NE(code, nullptr);
  ID3D11GeometryShader* quads = nullptr;
  ASSERT_EQ(device->CreateGeometryShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                         &quads),
            S_OK);
  code->Release();
  ID3D11Texture2D* texture = makeTexture(6, 6, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11RenderTargetView* target = makeRtv(texture);
  setScale(1, 0, 0, 1);
  bindPass(target, 6, colourShader);
  // bindPass leaves this stage alone, so the shader stays bound for both draws until TearDown
  // clears the state.
  context->GSSetShader(quads, nullptr, 0);

  context->Draw(3, 0);  // a triangle strip into a point shader: nothing
  // The target is never cleared, so zeros here mean the texture still has the contents it was
  // created with.
  const uint8_t black[4] = {0, 0, 0, 0};
  expectEveryTexel(texture, 6, black);

  // Has to come after bindPass, which selects the triangle strip.
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  // One point is enough: the geometry shader replaces its position with the corners (-1, -1), (-1,
  // 1), (1, -1) and (1, 1), a strip of two triangles that covers the viewport.
  context->Draw(1, 0);
  const uint8_t red[4] = {255, 0, 0, 255};
  expectEveryTexel(texture, 6, red);
  target->Release();
  texture->Release();
  quads->Release();
}

}  // namespace
