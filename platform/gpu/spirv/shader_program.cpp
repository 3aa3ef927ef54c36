// ShaderProgram: analysis once at create(), then runs over batches.
//
// Each thread keeps one scratch register file, sized on first use and reused
// for every batch; it remembers which program last filled its constant rows,
// so the constants are broadcast once per thread and program, not per batch.
// Floating-point denormals are flushed while a shader runs, as Direct3D
// hardware does for 32-bit float arithmetic.
#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "executor.h"
#include "inliner.h"
#include "module_parser.h"
#include "program_builder.h"

namespace gpu {

namespace spirv {
namespace {

std::atomic<uint64_t> nextProgramId{1};

struct AlignedFree {
  void operator()(float* p) const { std::free(p); }
};

struct Scratch {
  std::unique_ptr<float[], AlignedFree> regs;
  size_t capacity = 0;  // floats
  std::vector<uint64_t> pending;
  uint64_t programId = 0;
  int width = 0;
  bool busy = false;

  // Returns registers for a program with its constants in place.
  float* prepare(const Program& program, uint64_t id, int w) {
    size_t need = static_cast<size_t>(program.totalRows) * w;
    if (need > capacity) {
      size_t bytes = ((need * sizeof(float)) + 63) / 64 * 64;
      regs.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
      capacity = bytes / sizeof(float);
      programId = 0;
    }
    if (programId != id || width != w) {
      uint32_t* words = reinterpret_cast<uint32_t*>(regs.get());
      for (uint32_t r = 0; r < program.constantRows; ++r)
        for (int l = 0; l < w; ++l) words[static_cast<size_t>(r) * w + l] = program.constantWords[r];
      programId = id;
      width = w;
    }
    if (pending.size() < program.blocks.size()) pending.resize(program.blocks.size());
    return regs.get();
  }
};

// A run nested inside another on the same thread (a geometry sink that runs a
// shader) gets a scratch of its own rather than the busy one.
class ScratchLease {
 public:
  ScratchLease() {
    thread_local Scratch scratch;
    if (!scratch.busy) {
      scratch_ = &scratch;
    } else {
      owned_ = std::make_unique<Scratch>();
      scratch_ = owned_.get();
    }
    scratch_->busy = true;
  }
  ~ScratchLease() { scratch_->busy = false; }
  Scratch& operator*() { return *scratch_; }
  Scratch* operator->() { return scratch_; }

 private:
  Scratch* scratch_ = nullptr;
  std::unique_ptr<Scratch> owned_;
};

class FlushDenormals {
 public:
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ | DAZ
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

uint64_t laneMaskOf(int count) {
  if (count >= 64) return ~0ull;
  return count <= 0 ? 0 : (1ull << count) - 1;
}

template <int W>
void copyIn(float* regs, uint32_t row, const float* src, int components) {
  for (int c = 0; c < components; ++c) std::memcpy(regs + static_cast<size_t>(row + c) * W, src + c * kBatchLanes, sizeof(float) * W);
}

void broadcastWord(float* regs, uint32_t row, uint32_t word, int w) {
  uint32_t* d = reinterpret_cast<uint32_t*>(regs + static_cast<size_t>(row) * w);
  for (int l = 0; l < w; ++l) d[l] = word;
}

class ShaderProgramImpl final : public ShaderProgram {
 public:
  explicit ShaderProgramImpl(Program program) : program_(std::move(program)), id_(nextProgramId++) {}

  ShaderStage stage() const override { return program_.stage; }
  const std::vector<ShaderIoVariable>& inputs() const override { return program_.inputs; }
  const std::vector<ShaderIoVariable>& outputs() const override { return program_.outputs; }
  int maxVertices() const override { return program_.maxVertices; }
  GeometryPrimitive inputPrimitive() const override { return program_.inputPrimitive; }
  GeometryOutputTopology outputTopology() const override { return program_.outputTopology; }

  void runVertices(const ShaderBindings& bindings, VertexBatch& batch) const override {
    if (program_.stage != ShaderStage::Vertex || batch.count <= 0) return;
    constexpr int W = kBatchLanes;
    FlushDenormals flush;
    ScratchLease scratch;
    Frame f;
    f.regs = scratch->prepare(program_, id_, W);
    f.pending = scratch->pending.data();
    f.program = &program_;
    f.bindings = &bindings;
    f.allMask = laneMaskOf(batch.count);
    for (const IoCopy& io : program_.inputCopies) {
      if (io.source == IoSource::Location) {
        copyIn<W>(f.regs, io.row, &batch.inputs[io.location][0][0], io.components);
      } else {  // VertexIndex
        std::memcpy(f.regs + static_cast<size_t>(io.row) * W, batch.vertexIndex, sizeof(uint32_t) * W);
      }
    }
    execute<W>(f);
    for (const IoCopy& io : program_.outputCopies) {
      float* dst = io.source == IoSource::Position ? &batch.position[0][0] : &batch.outputs[io.location][0][0];
      for (int c = 0; c < io.components; ++c)
        std::memcpy(dst + c * kBatchLanes, f.regs + static_cast<size_t>(io.row + c) * W, sizeof(float) * W);
    }
  }

  void runPixels(const ShaderBindings& bindings, PixelBatch& batch) const override {
    if (program_.stage != ShaderStage::Pixel || batch.count <= 0) return;
    constexpr int W = kBatchLanes;
    FlushDenormals flush;
    ScratchLease scratch;
    Frame f;
    f.regs = scratch->prepare(program_, id_, W);
    f.pending = scratch->pending.data();
    f.program = &program_;
    f.bindings = &bindings;
    f.allMask = batch.laneMask;
    std::memset(batch.discarded, 0, sizeof(batch.discarded));
    f.discarded = batch.discarded;
    for (const IoCopy& io : program_.inputCopies) {
      switch (io.source) {
        case IoSource::Location: copyIn<W>(f.regs, io.row, &batch.inputs[io.location][0][0], io.components); break;
        case IoSource::FragCoord: copyIn<W>(f.regs, io.row, &batch.fragCoord[0][0], io.components); break;
        case IoSource::FrontFacing: {
          uint32_t* d = reinterpret_cast<uint32_t*>(f.regs + static_cast<size_t>(io.row) * W);
          for (int l = 0; l < W; ++l) d[l] = batch.frontFacing[l] ? 1u : 0u;
          break;
        }
        case IoSource::PrimitiveId: broadcastWord(f.regs, io.row, batch.primitiveId, W); break;
        default: break;
      }
    }
    execute<W>(f);
    for (const IoCopy& io : program_.outputCopies)
      for (int c = 0; c < io.components; ++c)
        std::memcpy(&batch.outputs[io.location][c][0], f.regs + static_cast<size_t>(io.row + c) * W, sizeof(float) * W);
  }

  void runGeometry(const ShaderBindings& bindings, const GeometryInput& input, GeometrySink& sink) const override {
    if (program_.stage != ShaderStage::Geometry) return;
    constexpr int W = 1;
    FlushDenormals flush;
    ScratchLease scratch;
    Frame f;
    f.regs = scratch->prepare(program_, id_, W);
    f.pending = scratch->pending.data();
    f.program = &program_;
    f.bindings = &bindings;
    f.allMask = 1;
    f.sink = &sink;
    int vertexCount = std::min(std::max(input.vertexCount, 0), kMaxGeometryInputVertices);
    for (const IoCopy& io : program_.inputCopies) {
      if (io.source == IoSource::PrimitiveId) {
        broadcastWord(f.regs, io.row, input.primitiveId, W);
        continue;
      }
      for (int v = 0; v < io.vertices; ++v)
        for (int c = 0; c < io.components; ++c) {
          float value = 0.0f;
          if (v < vertexCount)
            value = io.source == IoSource::Position ? input.position[v][c] : input.inputs[v][io.location][c];
          f.regs[io.row + v * io.components + c] = value;
        }
    }
    execute<W>(f);
  }

 private:
  Program program_;
  uint64_t id_;
};

}  // namespace
}  // namespace spirv

std::unique_ptr<ShaderProgram> ShaderProgram::create(const uint32_t* words, size_t wordCount, std::string& error) {
  spirv::Module module;
  if (!spirv::parseModule(words, wordCount, module, error)) return nullptr;
  std::vector<uint32_t> inlined;  // the instructions of module point into it
  if (spirv::hasFunctionCalls(module)) {
    if (!spirv::inlineFunctionCalls(words, wordCount, inlined, error)) return nullptr;
    if (!spirv::parseModule(inlined.data(), inlined.size(), module, error)) return nullptr;
  }
  spirv::Program program;
  if (!spirv::buildProgram(module, program, error)) return nullptr;
  return std::make_unique<spirv::ShaderProgramImpl>(std::move(program));
}

}  // namespace gpu
