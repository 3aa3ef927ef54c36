// The geometry batch: its vertex-buffer policy, the vertex attributes, the
// full-screen triangle, and what init does when Shader/Layout.fx is missing or wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render_environment.h"
#include "win32/message_box_hook.h"

namespace {

// Gives 0 for no buffer, so the policy table can state "no buffer" as a width of 0.
UINT bufferWidth(ID3D11Buffer* buffer) {
  if (buffer == nullptr) return 0;
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return desc.ByteWidth;
}

// With n = 0 nothing is added and an empty batch is flushed, which the last policy case relies on.
void flushPoints(int n) {
  for (int i = 0; i < n; ++i) geometryBatch.addPoint(Vec2(float(i), 0));
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
}

// One flush and the state expected after it. Widths are in bytes at 64 per vertex, so 4 vertices
// give 256. A false sameBuffer makes no pointer check, since a new buffer may land at the old
// one's address.
struct PolicyStep {
  int vertices;
  UINT expectedWidth;
  bool sameBuffer;  // the buffer of the step before is reused
};

// Steps run in order on the global batch, and each one starts from the buffer the step before left
// behind.
struct PolicyCase {
  const char* name;
  std::vector<PolicyStep> steps;
};

class VertexBufferPolicy : public testing::TestWithParam<PolicyCase> {};

// A buffer is kept while it is at least as large as the new data and at most four times as large.
// After 4 vertices (256 bytes), 3 need 192, and 256 lies within 192 to 768, so it is reused. After
// 5 vertices (320 bytes), 1 needs 64, and 320 is above 256, so a buffer of 64 is made.
TEST_P(VertexBufferPolicy, ReusesWithinOneToFourTimesElseRecreates) {
  ID3D11Buffer* previous = nullptr;
  for (const PolicyStep& step : GetParam().steps) {
    flushPoints(step.vertices);
    EXPECT_EQ(bufferWidth(geometryBatch.vertexBuffer), step.expectedWidth) << step.vertices << " vertices";
    if (step.sameBuffer) EXPECT_EQ(geometryBatch.vertexBuffer, previous) << step.vertices << " vertices";
    previous = geometryBatch.vertexBuffer;
  }
  // A flush also empties the CPU-side vertex list and gives up its storage, even after 500
  // vertices.
  EXPECT_EQ(geometryBatch.vertices.count(), 0);
  EXPECT_EQ(geometryBatch.vertices.capacity(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VertexBufferPolicy,
    testing::Values(PolicyCase{"ThreeAfterFourReuses", {{4, 256, false}, {3, 256, true}}},
                    PolicyCase{"OneAfterFiveRecreates", {{5, 320, false}, {1, 64, false}}},
                    PolicyCase{"TextThenMarkerThenText", {{500, 32000, false}, {3, 192, false}, {500, 32000, false}}},
                    PolicyCase{"NothingLeavesNoBuffer", {{3, 192, false}, {0, 0, false}}}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST(GeometryBatch, VerticesTakeTheCurrentAttributesWhenAdded) {
  // setTexCoord changes only the current attributes. The first vertex must keep (0.25, 0.5)
  // although (7, 8) is set before the flush, and its second coordinate stays 0 because that one is
  // set only after it was added.
  geometryBatch.setTexCoord(0, Vec2(0.25f, 0.5f));
  geometryBatch.addPoint(Vec2(0, 1));
  geometryBatch.setTexCoord(0, Vec2(7, 8));
  geometryBatch.setTexCoord(1, Vec2(3, 4));
  geometryBatch.addVertex(Vec4(1, 2, 3, 4));
  ASSERT_EQ(geometryBatch.vertices.count(), 2);
  const Vertex& first = geometryBatch.vertices[0];
  // addPoint takes two coordinates and fills in z = 0 and w = 1.
  EXPECT_EQ(std::vector<float>({first.position.x, first.position.y, first.position.z, first.position.w}),
            std::vector<float>({0, 1, 0, 1}));
  EXPECT_EQ(first.texCoord0.x, 0.25f);
  EXPECT_EQ(first.texCoord0.y, 0.5f);
  EXPECT_EQ(first.texCoord1.x, 0.0f);
  const Vertex& second = geometryBatch.vertices[1];
  EXPECT_EQ(second.texCoord0.x, 7.0f);
  EXPECT_EQ(second.texCoord0.z, 0.0f);
  EXPECT_EQ(second.texCoord1.y, 4.0f);
  // Empties the shared batch, so the two vertices don't end up in the next test's draw.
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  geometryBatch.currentTexCoord0 = geometryBatch.currentTexCoord1 = Vec4(0, 0, 0, 0);
}

TEST(GeometryBatch, FullScreenTriangleCoversTheWholeViewport) {
  const StoredMesh& mesh = geometryBatch.storedMeshes[int32_t(geometryBatch.fullScreenTriangle)];
  EXPECT_EQ(mesh.count, 3);
  std::vector<float> white(4 * 4, 1.0f);
  // The source is white throughout, so a covered texel reads exactly 1.0 wherever it samples, and
  // any other value counts as uncovered. The row pitch is 2 texels of 16 bytes.
  TestTarget source(2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, white.data(), 2 * 16);
  TestTarget target(512, 512, DXGI_FORMAT_R32G32B32A32_FLOAT);
  resetPipeline();
  target.bindAsTarget();
  effectLibrary.current()->GetVariableByName("t0")->AsShaderResource()->SetResource(source.srv);
  effectLibrary.applyTechnique("Texture");
  geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  int uncovered = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      float c[4];
      target.texel(x, y, c);
      if (c[0] != 1.0f) ++uncovered;
    }
  EXPECT_EQ(uncovered, 0);
  effectLibrary.current()->GetVariableByName("t0")->AsShaderResource()->SetResource(nullptr);
}

// ---- init failures: a batch of its own, in a folder with its own Shader/Layout.fx ----

struct MessageBoxes {
  // The counter tells "no box" from a box with empty text. The strings hold the last box shown.
  int count = 0;
  std::string text, caption;
};

// Stands in for the real dialog, so a failing init doesn't wait for a click. The context is the
// fixture's boxes_, and the returned 1 is the value of IDOK.
int recordBox(HWND, const std::string& text, const std::string& caption, UINT, void* context) {
  auto* boxes = static_cast<MessageBoxes*>(context);
  ++boxes->count;
  boxes->text = text;
  boxes->caption = caption;
  return 1;
}

// Moves the process into a temporary folder, so that the relative path Shader/Layout.fx names a
// file the test writes or leaves out. The tests use a local GeometryBatch, because the global one
// is already set up from the real source.
class LayoutSource : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() / ("quendle-layout-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "Shader");
    std::filesystem::current_path(folder_);
    win32::setMessageBoxHook(recordBox, &boxes_);
  }
  // The hook goes first because it points into this object. The working directory is restored
  // before the folder is deleted, since later tests open files relative to it.
  void TearDown() override {
    win32::setMessageBoxHook(nullptr, nullptr);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before init()
  // reads it.
  void write(const std::string& text) { std::ofstream(folder_ / "Shader" / "Layout.fx") << text; }

  std::filesystem::path previous_, folder_;
  MessageBoxes boxes_;
};

TEST_F(LayoutSource, MissingFileFailsWithoutAMessage) {
  GeometryBatch batch;
  EXPECT_FALSE(batch.init());
  EXPECT_EQ(boxes_.count, 0);
  EXPECT_EQ(batch.inputLayout, nullptr);
}

TEST_F(LayoutSource, CompileErrorShowsTheCompilerTextCaptionedWithThePath) {
  // The mistake, `p +;`, is on the third line of the source, so the compiler's text must contain a
  // 3.
  write("float4 VS(float4 p : POSITION) : SV_Position\n{\n  return p +;\n}\n");
  GeometryBatch batch;
  EXPECT_FALSE(batch.init());
  EXPECT_EQ(boxes_.count, 1);
  EXPECT_EQ(boxes_.caption, "Shader/Layout.fx");
  EXPECT_NE(boxes_.text.find("none"), std::string::npos) << boxes_.text;
  EXPECT_NE(boxes_.text.find("3"), std::string::npos) << boxes_.text;
  batch.release();
}

TEST_F(LayoutSource, ASubsetOfTheVertexFormatIsEnough) {
  // The shader reads only two of the vertex attributes. Direct3D requires each shader input to
  // have a matching layout element, but elements the shader doesn't read are allowed.
  write("float4 VS(float4 p : POSITION, float4 t : TEXCOORD1) : SV_Position { return p + t; }\n");
  GeometryBatch batch;
  EXPECT_TRUE(batch.init());
  EXPECT_NE(batch.inputLayout, nullptr);
  EXPECT_EQ(boxes_.count, 0);
  batch.release();
}

}  // namespace
