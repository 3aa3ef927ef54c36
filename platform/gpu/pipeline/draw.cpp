// gpu::draw: the stages of the pipeline in order, over per-thread scratch
// storage that is reused from draw to draw (a frame makes hundreds of draws,
// and none of them should touch the heap once the vectors have grown).
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "gpu/pipeline/clipper.h"
#include "gpu/pipeline/draw_types.h"
#include "gpu/pipeline/geometry_processing.h"
#include "gpu/pipeline/output_merger.h"
#include "gpu/pipeline/pipeline.h"
#include "gpu/pipeline/primitive_assembly.h"
#include "gpu/pipeline/primitive_setup.h"
#include "gpu/pipeline/rasterizer.h"
#include "gpu/pipeline/setup_reuse.h"
#include "gpu/pipeline/vertex_processing.h"

namespace gpu {

namespace {

using namespace pipeline;

// One instance lives per thread, so a draw needs no lock on it. The rasterPrimitives and planes
// are left standing when a draw ends, because the next one may rasterize them again without
// redoing the setup.
struct DrawScratch {
  std::vector<ShadedVertex> vertices;
  std::vector<Primitive> primitives;
  std::vector<Primitive> clipped;
  std::vector<RasterPrimitive> rasterPrimitives;
  std::vector<Plane> planes;
  GeometryScratch geometry;
  OutputMerger merger;
  SetupReuse reuse;  // what rasterPrimitives and planes were set up from
};

// Vertex processing, primitive assembly, the geometry stage, clipping and
// setup: the draw's primitives and planes into the scratch, and their area.
PixelRect setUpPrimitives(const DrawState& state, uint32_t vertexCount, uint32_t startVertex,
                          const SetupParams& params, DrawScratch& scratch) {
  processVertices(state, vertexCount, startVertex, scratch.vertices);
  scratch.primitives.clear();
  assemblePrimitives(state.topology, vertexCount, scratch.primitives);
  if (state.geometryShader != nullptr)
    processGeometry(state, scratch.vertices, scratch.primitives, scratch.geometry);

  const ClipPlanes planes = makeClipPlanes(state.viewport, state.raster.depthClip);
  scratch.clipped.clear();
  // Clipping may append to scratch.vertices and so move the array; primitives therefore refer to
  // vertices by index. Output goes to a separate vector, as the one being walked must not grow.
  for (const Primitive& primitive : scratch.primitives) {
    clipPrimitive(primitive, planes, scratch.vertices, scratch.clipped);
  }

  scratch.rasterPrimitives.clear();
  scratch.planes.clear();
  // Starts inside out, so the first primitive's bounds replace all four values through min and
  // max. When none survives, it stays that way and empty() is true.
  PixelRect area{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const Primitive& primitive : scratch.clipped) {
    RasterPrimitive raster;
    if (!setupPrimitive(primitive, scratch.vertices, params, raster, scratch.planes)) continue;
    scratch.rasterPrimitives.push_back(raster);
    area.x0 = std::min(area.x0, raster.bounds.x0), area.y0 = std::min(area.y0, raster.bounds.y0);
    area.x1 = std::max(area.x1, raster.bounds.x1), area.y1 = std::max(area.y1, raster.bounds.y1);
  }
  return area;
}

// Lists the planes in the order the shader declares its inputs. Setup and rasterizer get the same
// layout, so entry i means the same plane to both.
VaryingLayout varyingsOf(const ShaderProgram* pixelShader) {
  VaryingLayout layout;
  if (pixelShader == nullptr) return layout;
  for (const ShaderIoVariable& input : pixelShader->inputs()) {
    if (input.location < 0 || input.location >= kMaxIoLocations) continue;
    const int components = std::clamp(input.components, 1, 4);
    for (int c = 0; c < components; ++c) {
      if (!((input.componentsRead >> c) & 1)) continue;  // never read: not interpolated
      layout.location[layout.count] = uint8_t(input.location);
      layout.component[layout.count] = uint8_t(c);
      ++layout.count;
    }
  }
  return layout;
}

// The components of a built-in input the pixel shader reads (0: not declared).
uint8_t componentsRead(const ShaderProgram* pixelShader, BuiltIn builtin) {
  if (pixelShader == nullptr) return 0;
  for (const ShaderIoVariable& input : pixelShader->inputs()) {
    if (input.builtin == builtin) return input.componentsRead;
  }
  return 0;
}

// Converting a double outside int's range is undefined, so huge viewports are limited first; half
// the range leaves headroom for later arithmetic on the edges.
int clampToInt(double v) { return int(std::clamp(v, double(INT_MIN / 2), double(INT_MAX / 2))); }

// Pixels whose centres lie in the viewport, the targets and the scissor rect.
PixelRect clipRectOf(const DrawState& state, const PixelRect& targets) {
  const Viewport& vp = state.viewport;
  // A pixel centre sits at +0.5, so the first column inside is ceil(x - 0.5), and the same formula
  // on the right edge gives the exclusive end. For x = 0 and width 1280 that is 0 and ceil(1279.5)
  // = 1280. Of two viewports meeting at x = 10.5, the right one alone gets pixel 10.
  PixelRect rect{clampToInt(std::ceil(vp.x - 0.5)), clampToInt(std::ceil(vp.y - 0.5)),
                 clampToInt(std::ceil(double(vp.x) + vp.width - 0.5)),
                 clampToInt(std::ceil(double(vp.y) + vp.height - 0.5))};
  rect = intersect(rect, targets);
  if (state.raster.scissorEnable) {
    const int* s = state.raster.scissor;
    rect = intersect(rect, PixelRect{s[0], s[1], s[2], s[3]});
  }
  return rect;
}

}  // namespace

// A strip passes as well as a list, since assembly turns both into separate primitives. A mismatch
// drops the draw, because processGeometry copies as many vertices as the shader's input kind has.
bool geometryTakes(GeometryPrimitive input, Topology topology) {
  switch (input) {
    case GeometryPrimitive::Point: return topology == Topology::PointList;
    case GeometryPrimitive::Line: return topology == Topology::LineList || topology == Topology::LineStrip;
    case GeometryPrimitive::Triangle:
      return topology == Topology::TriangleList || topology == Topology::TriangleStrip;
  }
  return false;
}

void draw(const DrawState& state, uint32_t vertexCount, uint32_t startVertex) {
  if (state.vertexShader == nullptr || vertexCount == 0) return;
  if (state.geometryShader != nullptr && !geometryTakes(state.geometryShader->inputPrimitive(), state.topology))
    return;
  // Written as negated comparisons so that a NaN size is turned away too.
  if (!(state.viewport.width > 0) || !(state.viewport.height > 0)) return;
  if ((state.blend.sampleMask & 1u) == 0) return;  // the one sample is masked off

  static thread_local DrawScratch scratch;
  if (!scratch.merger.prepare(state)) return;
  SetupParams params;
  params.clipRect = clipRectOf(state, scratch.merger.targetRect());
  if (params.clipRect.empty()) return;
  params.viewport = state.viewport;
  params.cull = state.raster.cull;
  params.frontCounterClockwise = state.raster.frontCounterClockwise;
  params.varyings = varyingsOf(state.pixelShader);

  PixelRect area;
  // The check compares against what the scratch still holds, so it must run before setUpPrimitives
  // overwrites that; remember() follows only a completed setup. The output merger is prepared
  // either way.
  if (scratch.reuse.repeats(state, vertexCount, startVertex, params)) {
    area = scratch.reuse.area();
  } else {
    area = setUpPrimitives(state, vertexCount, startVertex, params, scratch);
    scratch.reuse.remember(area);
  }

  RasterJob job;
  // The pointers are taken only now because setup may have reallocated the vectors; nothing
  // resizes them before rasterize is called.
  job.primitives = scratch.rasterPrimitives.data();
  job.primitiveCount = scratch.rasterPrimitives.size();
  job.planes = scratch.planes.data();
  job.varyings = params.varyings;
  job.needs.depth = scratch.merger.testsDepth();
  job.needs.fragCoord = componentsRead(state.pixelShader, BuiltIn::FragCoord);
  job.readsFrontFacing = componentsRead(state.pixelShader, BuiltIn::FrontFacing) != 0;
  job.pixelShader = state.pixelShader;
  job.pixelBindings = &state.pixelBindings;
  job.bindingsEpoch = newBindingsEpoch();
  job.merger = &scratch.merger;
  job.area = area;
  rasterize(job);
}

}  // namespace gpu
