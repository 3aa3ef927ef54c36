/*
 * Gathers vertices in a CPU-side list, stamping each with the current normal and texture
 * coordinates, and hands them to Direct3D in one of two ways. Immediate geometry goes through
 * flush, which reuses one dynamic buffer; geometry drawn repeatedly goes through storeMesh, which
 * gives it a buffer of its own for drawStored. Both ways empty the list and share the input
 * layout, so init has to succeed before anything is drawn. Shaders, blending and render target are
 * the caller's to set beforehand.
 */
#include "render/geometry_batch.h"

#include <cstring>

#include "app/app_window.h"
#include "foundation/release.h"

GeometryBatch geometryBatch;

namespace {

constexpr UINT kStride = sizeof(Vertex);

// The byte offsets follow the member order of Vertex, so a change to that struct has to be
// repeated here and in the vertex shader input of Shader/Layout.fx.
const D3D11_INPUT_ELEMENT_DESC kVertexLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The full-screen triangle: drawn as a strip it covers the viewport, with
// texCoord0.xy running from (0, 0) at the top-left to (1, 1) at the bottom-right.
const struct {
  // Clip-space corners. The edges run past the viewport: u goes from 0 at x = -1 to 2 at x = 3, so
  // it is 1 at the right border x = 1, and v falls from 1 at y = -1 to 0 at the top border y = 1.
  float x, y;
  Vec4 texCoord;
} kFullScreenTriangle[] = {
    {-1, -1, Vec4(0, 1, 0, 0)},
    {-1, 3, Vec4(0, -1, 0, 0)},
    {3, -1, Vec4(2, 1, 0, 0)},
};

}  // namespace

GeometryBatch::GeometryBatch() : vertices(4), storedMeshes(4) {}

bool GeometryBatch::init() {
  appWindow.compileShader(L"Shader/Layout.fx", "VS", "vs_5_0", &shaderCode);
  if (shaderCode == nullptr) return false;

  appWindow.device->CreateInputLayout(kVertexLayout, 4, shaderCode->GetBufferPointer(),
                                      shaderCode->GetBufferSize(), &inputLayout);
  vertexBuffer = nullptr;

  currentNormal = Vec4(0, 0, 0, 0);
  for (const auto& v : kFullScreenTriangle) {
    currentTexCoord0 = v.texCoord;
    addVertex(Vec4(v.x, v.y, 0.5f, 1.0f));
  }
  fullScreenTriangle = static_cast<uint32_t>(storeMesh());

  // Clears the attributes left by the last corner, (2, 1, 0, 0), which later vertices would
  // otherwise inherit.
  currentNormal = Vec4(0, 0, 0, 0);
  currentTexCoord0 = Vec4(0, 0, 0, 0);
  currentTexCoord1 = Vec4(0, 0, 0, 0);
  return true;
}

void GeometryBatch::addVertex(const Vec4& position) {
  // The attributes are copied now, so changing them affects only vertices added afterwards.
  vertices.append(Vertex{position, currentNormal, currentTexCoord0, currentTexCoord1});
}

void GeometryBatch::addPoint(const Vec2& point) { addVertex(Vec4(point.x, point.y, 0.0f, 1.0f)); }

void GeometryBatch::setTexCoord(int32_t slot, const Vec2& value) {
  (slot == 0 ? currentTexCoord0 : currentTexCoord1) = Vec4(value.x, value.y, 0.0f, 0.0f);
}

void GeometryBatch::flush(D3D11_PRIMITIVE_TOPOLOGY topology) {
  // Comes before the binding because it may replace vertexBuffer, and the context must get the new
  // pointer.
  uploadVertices();
  ID3D11DeviceContext* context = appWindow.context;
  UINT stride = kStride, offset = 0;
  context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
  context->IASetInputLayout(inputLayout);
  context->IASetPrimitiveTopology(topology);
  context->Draw(static_cast<UINT>(vertices.count()), 0);
  vertices.reset();
}

void GeometryBatch::uploadVertices() {
  const uint32_t needed = static_cast<uint32_t>(vertices.count()) * kStride;
  if (vertexBuffer) {
    D3D11_BUFFER_DESC desc{};
    vertexBuffer->GetDesc(&desc);
    // Three vertices need 192 bytes: a buffer of up to 768 bytes is reused, a larger one is
    // replaced so that one big batch does not hold its memory forever. With nothing pending the
    // test fails and the buffer is dropped.
    if (needed <= desc.ByteWidth && desc.ByteWidth <= needed * 4) {
      D3D11_MAPPED_SUBRESOURCE mapped{};
      // Discarding gives fresh memory while the GPU may still read the previous batch. A failed
      // Map falls through to a new buffer.
      if (appWindow.context->Map(vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK) {
        std::memcpy(mapped.pData, vertices.data(), needed);
        appWindow.context->Unmap(vertexBuffer, 0);
        return;
      }
    }
    releaseAndNull(vertexBuffer);
  }
  createVertexBuffer();
}

void GeometryBatch::createVertexBuffer() {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = static_cast<UINT>(vertices.count()) * kStride;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  desc.MiscFlags = 0;
  desc.StructureByteStride = kStride;
  D3D11_SUBRESOURCE_DATA data{};
  data.pSysMem = vertices.data();
  // With no pending vertices the creation fails (a zero-size buffer) and the
  // batch holds no buffer until the next flush with vertices.
  appWindow.device->CreateBuffer(&desc, &data, &vertexBuffer);
}

int32_t GeometryBatch::storeMesh() {
  // createVertexBuffer overwrites the pointer, so the flush buffer has to be released first.
  releaseAndNull(vertexBuffer);
  createVertexBuffer();
  storedMeshes.append(StoredMesh{vertexBuffer, vertices.count()});
  // The list entry now owns the buffer; keeping the pointer here would let the next flush
  // overwrite or release the mesh.
  vertexBuffer = nullptr;
  vertices.reset();
  return storedMeshes.count() - 1;
}

void GeometryBatch::drawStored(int32_t index, D3D11_PRIMITIVE_TOPOLOGY topology) {
  const StoredMesh& mesh = storedMeshes[index];
  ID3D11DeviceContext* context = appWindow.context;
  UINT stride = kStride, offset = 0;
  ID3D11Buffer* buffer = mesh.vertexBuffer;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->IASetInputLayout(inputLayout);
  context->IASetPrimitiveTopology(topology);
  context->Draw(static_cast<UINT>(mesh.count), 0);
}

void GeometryBatch::release() {
  releaseAndNull(shaderCode);
  releaseAndNull(inputLayout);
  for (StoredMesh& mesh : storedMeshes) releaseAndNull(mesh.vertexBuffer);
  releaseAndNull(vertexBuffer);
}
