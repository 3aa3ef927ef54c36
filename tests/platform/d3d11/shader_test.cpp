// Shaders from compiled code and input layouts checked against a vertex shader.
#include <fstream>
#include <sstream>

#include "d3d11_fixture.h"
#include "d3dcompiler/shader_container.h"

namespace {

// Compiles the vertex shader in Shader/Layout.fx before each test and hands its bytes, whole or
// damaged, to the device's creation calls. This reader supplies the source, SetUp keeps the
// compiled blob in vertexCode, and the tests use that blob both as shader code and as the
// signature an input layout is matched with. Where a call must clear its out pointer on failure,
// the pointer starts at the address 1, so finding null afterwards proves that the call wrote it.
// The table of layouts at the end runs through the same fixture.
std::string layoutSource() {
  std::ifstream file(QUENDLE_SOURCE_DIR "/Shader/Layout.fx");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Needed only for bytecode of the other stage: it must compile, but what it draws is not looked
// at.
const char* const kPixelSource = "float4 PS(float4 p : SV_Position) : SV_Target { return p; }";

// The program's vertex format: four float4 elements in slot 0.
const D3D11_INPUT_ELEMENT_DESC kVertexFormat[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Owns one reference to the compiled vertex shader for the length of a test.
class Shaders : public D3D11Test {
 public:
  void SetUp() override {
    D3D11Test::SetUp();
    vertexCode = compile(layoutSource(), "VS", "vs_5_0");
    // A fatal failure here makes gtest skip the test body, so the tests use vertexCode without
    // checking it. TearDown still runs, which is why it tests for null.
    ASSERT_NE(vertexCode, nullptr);
  }
  void TearDown() override {
    if (vertexCode != nullptr) vertexCode->Release();
    D3D11Test::TearDown();
  }
  // Matches the elements with the signature inside vertexCode. On success the caller owns the
  // layout and must release it.
  HRESULT createLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                       ID3D11InputLayout** layout) {
    return device->CreateInputLayout(elements, count, vertexCode->GetBufferPointer(),
                                     vertexCode->GetBufferSize(), layout);
  }
  ID3DBlob* vertexCode = nullptr;
};

TEST_F(Shaders, CompiledCodeMakesShadersOfItsOwnKindOnly) {
  ID3D11VertexShader* vertexShader = nullptr;
  EXPECT_EQ(device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                       nullptr, &vertexShader),
            S_OK);
  ASSERT_NE(vertexShader, nullptr);
  vertexShader->Release();

  // The address 1 is a marker and must not be dereferenced; it tells a call that writes null on
  // failure from one that leaves the pointer alone.
  ID3D11PixelShader* pixelShader = reinterpret_cast<ID3D11PixelShader*>(uintptr_t(1));
  EXPECT_EQ(device->CreatePixelShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                      nullptr, &pixelShader),
            E_INVALIDARG);
  EXPECT_EQ(pixelShader, nullptr);

  // The converse: the call that refused vertex bytes must accept bytes compiled for ps_5_0.
  ID3DBlob* pixelCode = compile(kPixelSource, "PS", "ps_5_0");
  ASSERT_NE(pixelCode, nullptr);
  EXPECT_EQ(device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(),
                                      nullptr, &pixelShader),
            S_OK);
  pixelShader->Release();
  // These four elements are accepted with the vertex shader in LayoutOfTheProgramsVertexFormat, so
  // the pixel bytecode is the one thing left to refuse.
  ID3D11InputLayout* layout = reinterpret_cast<ID3D11InputLayout*>(uintptr_t(1));
  EXPECT_EQ(device->CreateInputLayout(kVertexFormat, 4, pixelCode->GetBufferPointer(),
                                      pixelCode->GetBufferSize(), &layout),
            E_INVALIDARG)
      << "a layout is checked against a vertex shader";
  EXPECT_EQ(layout, nullptr);
  pixelCode->Release();
}

TEST_F(Shaders, InvalidCodeFailsWithNoObject) {
  // A private copy, because the blob itself stays intact for the damage to be derived from.
  std::vector<uint8_t> code(static_cast<const uint8_t*>(vertexCode->GetBufferPointer()),
                            static_cast<const uint8_t*>(vertexCode->GetBufferPointer()) +
                                vertexCode->GetBufferSize());
  const std::vector<uint8_t> garbage(64, 0x5A);
  const std::vector<uint8_t> truncated(code.begin(), code.begin() + code.size() / 2);
  std::vector<uint8_t> flipped = code;
  // Flips a single bit near the end. Length and opening bytes stay as they were, so a check of
  // those alone would let this variant through.
  flipped[flipped.size() - 5] ^= 0x40;
  // The list type is spelled out because flipped is not const: its address has another pointer
  // type than the other two, and a plain braced list could not be deduced.
  for (const std::vector<uint8_t>* bytes : std::initializer_list<const std::vector<uint8_t>*>{&garbage, &truncated, &flipped}) {
    ID3D11VertexShader* shader = reinterpret_cast<ID3D11VertexShader*>(uintptr_t(1));
    EXPECT_EQ(device->CreateVertexShader(bytes->data(), bytes->size(), nullptr, &shader),
              E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
  }
  ID3D11VertexShader* shader = nullptr;
  EXPECT_EQ(device->CreateVertexShader(nullptr, 0, nullptr, &shader), E_INVALIDARG);
}

// The damage is done to the parsed container, which is then serialized again, unlike the raw byte
// damage in InvalidCodeFailsWithNoObject. The refusal therefore has to come from the SPIR-V
// module.
TEST_F(Shaders, ContainerWhoseSpirvTheExecutorCannotRunFails) {
  d3dc::ShaderContainer container;
  std::string error;
  ASSERT_TRUE(d3dc::parseShaderContainer(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                         container, error))
      << error;
  container.spirv.resize(5);  // a SPIR-V header and nothing else
  const std::vector<uint8_t> bytes = d3dc::serializeShaderContainer(container);
  ID3D11VertexShader* shader = reinterpret_cast<ID3D11VertexShader*>(uintptr_t(1));
  EXPECT_EQ(device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, &shader), E_INVALIDARG);
  EXPECT_EQ(shader, nullptr);
}

TEST_F(Shaders, LayoutOfTheProgramsVertexFormat) {
  ID3D11InputLayout* layout = nullptr;
  EXPECT_EQ(createLayout(kVertexFormat, 4, &layout), S_OK);
  ASSERT_NE(layout, nullptr);
  layout->Release();
}

// One row of the layout table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct LayoutCase {
  const char* name;
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  HRESULT expected;
};

class InputLayouts : public Shaders, public testing::WithParamInterface<LayoutCase> {};

// Checks both halves of the contract: success yields an object to release, failure leaves null in
// place of the marker.
TEST_P(InputLayouts, AreCheckedAgainstTheVertexShadersInputs) {
  ID3D11InputLayout* layout = reinterpret_cast<ID3D11InputLayout*>(uintptr_t(1));
  EXPECT_EQ(createLayout(GetParam().elements.data(), UINT(GetParam().elements.size()), &layout),
            GetParam().expected);
  if (SUCCEEDED(GetParam().expected)) {
    ASSERT_NE(layout, nullptr);
    layout->Release();
  } else {
    EXPECT_EQ(layout, nullptr);
  }
}

// Offset comes before format and slot here, unlike in D3D11_INPUT_ELEMENT_DESC, so that the common
// case needs three arguments. Only the name pointer is stored: pass a literal, which outlives the
// table.
D3D11_INPUT_ELEMENT_DESC element(const char* name, UINT index, UINT offset,
                                 DXGI_FORMAT format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                 UINT slot = 0) {
  return {name, index, format, slot, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

// The accepted rows show that semantic names match without regard to case, and that an element the
// shader does not read, COLOR in slot 1, does no harm. Appended float4 elements land at 0, 16, 32
// and 48, like the explicit offsets. The refused rows each spoil one thing: TEXCOORD1 is absent,
// or supplied as index 2, or has a format that is not taken, or NORMAL appears twice (differing
// only in case and slot), or the slot is 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputLayouts,
    testing::Values(
        LayoutCase{"LowerCaseNames",
                   {element("position", 0, 0), element("Normal", 0, 16), element("texcoord", 0, 32),
                    element("TexCoord", 1, 48)},
                   S_OK},
        LayoutCase{"AppendAlignedAndExtraElements",
                   {element("POSITION", 0, D3D11_APPEND_ALIGNED_ELEMENT),
                    element("NORMAL", 0, D3D11_APPEND_ALIGNED_ELEMENT),
                    element("TEXCOORD", 0, D3D11_APPEND_ALIGNED_ELEMENT),
                    element("TEXCOORD", 1, D3D11_APPEND_ALIGNED_ELEMENT),
                    element("COLOR", 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1)},
                   S_OK},
        LayoutCase{"MissingTexcoord1",
                   {element("POSITION", 0, 0), element("NORMAL", 0, 16), element("TEXCOORD", 0, 32)},
                   E_INVALIDARG},
        LayoutCase{"WrongSemanticIndex",
                   {element("POSITION", 0, 0), element("NORMAL", 0, 16), element("TEXCOORD", 0, 32),
                    element("TEXCOORD", 2, 48)},
                   E_INVALIDARG},
        LayoutCase{"UnsupportedFormat",
                   {element("POSITION", 0, 0), element("NORMAL", 0, 16), element("TEXCOORD", 0, 32),
                    element("TEXCOORD", 1, 48, DXGI_FORMAT_R16G16_FLOAT)},
                   E_INVALIDARG},
        LayoutCase{"DuplicateSemantic",
                   {element("POSITION", 0, 0), element("NORMAL", 0, 16), element("TEXCOORD", 0, 32),
                    element("TEXCOORD", 1, 48), element("normal", 0, 0, DXGI_FORMAT_R32_FLOAT, 1)},
                   E_INVALIDARG},
        LayoutCase{"SlotBeyondTheStreams",
                   {element("POSITION", 0, 0), element("NORMAL", 0, 16), element("TEXCOORD", 0, 32),
                    element("TEXCOORD", 1, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 20)},
                   E_INVALIDARG}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
