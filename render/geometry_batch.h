// The program's one route for vertex data to the GPU: the single vertex format,
// immediate geometry flushed through one dynamic vertex buffer, and stored
// meshes with buffers of their own (the full-screen triangle).
#pragma once

#include <cstdint>

#include <d3d11.h>
#include <d3dcompiler.h>

#include "foundation/dyn_array.h"
#include "foundation/vec2.h"
#include "foundation/vec4.h"

// 64 bytes: POSITION, NORMAL, TEXCOORD0, TEXCOORD1, four floats each.
struct Vertex {
  Vec4 position;
  Vec4 normal;
  Vec4 texCoord0;
  Vec4 texCoord1;
};
static_assert(sizeof(Vertex) == 64, "the vertex format is 64 bytes without padding");

struct StoredMesh {
  ID3D11Buffer* vertexBuffer;  // owned
  int32_t count;               // vertices
};

class GeometryBatch {
 public:
  GeometryBatch();
  GeometryBatch(const GeometryBatch&) = delete;
  GeometryBatch& operator=(const GeometryBatch&) = delete;

  // Compiles the input signature from Shader/Layout.fx, creates the input layout
  // and stores the full-screen triangle; false when the layout source could not
  // be compiled.
  bool init();
  // Appends a vertex at position with the current attributes.
  void addVertex(const Vec4& position);
  // addVertex((x, y, 0, 1)).
  void addPoint(const Vec2& point);
  // Sets current texture coordinate slot 0 or 1 to (x, y, 0, 0).
  void setTexCoord(int32_t slot, const Vec2& value);
  // Draws every pending vertex with the topology, then empties the list.
  void flush(D3D11_PRIMITIVE_TOPOLOGY topology);
  // Turns the pending vertices into a mesh with a buffer of its own; its index.
  int32_t storeMesh();
  // Draws a stored mesh again.
  void drawStored(int32_t index, D3D11_PRIMITIVE_TOPOLOGY topology);
  // Releases every Direct3D object the batch holds.
  void release();

  DynArray<Vertex> vertices;
  ID3D11Buffer* vertexBuffer = nullptr;
  Vec4 currentNormal{0, 0, 0, 0};
  Vec4 currentTexCoord0{0, 0, 0, 0};
  Vec4 currentTexCoord1{0, 0, 0, 0};
  ID3DBlob* shaderCode = nullptr;
  ID3D11InputLayout* inputLayout = nullptr;
  DynArray<StoredMesh> storedMeshes;
  uint32_t fullScreenTriangle = 0;

 private:
  // Rewrites the dynamic buffer in place when it is big enough and at most four
  // times too big; otherwise recreates it with exactly the pending vertices.
  void uploadVertices();
  void createVertexBuffer();
};

extern GeometryBatch geometryBatch;
