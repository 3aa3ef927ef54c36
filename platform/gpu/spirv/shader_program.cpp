// ShaderProgram: analysis once at create(), then runs over batches.
//
// Each thread keeps one scratch register file, sized on first use and reused
// for every batch; it remembers which program last filled its constant rows,
// so the constants are broadcast once per thread and program, not per batch.
// The uniform ops run once per batch on one lane; their rows are broadcast
// only when a word changed (a rebind, new constants).  Inputs are read and
// outputs written in the batch's own arrays, not copied.  A pixel batch after
// one of the same bindings epoch, program and array on its thread finds all of
// that and its frame in place, and sets only its lanes.
// Floating-point denormals are flushed while a shader runs, as Direct3D
// hardware does for 32-bit float arithmetic.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "executor.h"
#include "gpu/core/flush_denormals.h"
#include "inliner.h"
#include "module_parser.h"
#include "op_footprint.h"
#include "pair_fusion.h"
#include "program_builder.h"
#include "program_options.h"
#include "scaled_output.h"
#include "store_forwarding.h"
#include "uniform_hoisting.h"

namespace gpu {

const SamplerDesc& defaultSampler() {
  static const SamplerDesc desc = [] {
    SamplerDesc d;
    d.minFilter = d.magFilter = d.mipFilter = Filter::Linear;
    d.addressU = d.addressV = d.addressW = AddressMode::Clamp;
    for (float& c : d.borderColor) c = 1.0f;
    d.mipLodBias = 0.0f;
    d.minLod = -FLT_MAX;
    d.maxLod = FLT_MAX;
    return d;
  }();
  return desc;
}

namespace spirv {
namespace {

std::atomic<uint64_t> nextProgramId{1};
std::atomic<uint64_t> nextBindingsEpoch{1};
std::atomic<uint64_t> nextProgramSerial{1};

struct AlignedFree {
  void operator()(float* p) const { std::free(p); }
};

// One thread's registers at one width: the rows, and the table of where each
// row's lanes are (its own storage, or a batch's array for inputs and outputs).
struct RegisterFile {
  std::unique_ptr<float[], AlignedFree> data;
  size_t capacity = 0;  // floats
  std::vector<float*> rows;
  uint64_t programId = 0;
  int width = 0;

  // Readies the file for a program with its constants in place; true when it
  // had to (re)fill them, so every other row is stale.
  bool prepare(const Program& program, uint64_t id, int w) {
    size_t need = static_cast<size_t>(std::max(program.totalRows, 1u)) * w;
    if (need > capacity) {
      size_t bytes = ((need * sizeof(float)) + 63) / 64 * 64;
      data.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
      capacity = bytes / sizeof(float);
      programId = 0;
    }
    if (programId == id && width == w) return false;
    uint32_t* words = reinterpret_cast<uint32_t*>(data.get());
    for (uint32_t r = 0; r < program.constantRows; ++r)
      for (int l = 0; l < w; ++l) words[static_cast<size_t>(r) * w + l] = program.constantWords[r];
    rows.resize(program.totalRows);
    for (uint32_t r = 0; r < program.totalRows; ++r) rows[r] = data.get() + static_cast<size_t>(r) * w;
    programId = id;
    width = w;
    return true;
  }
  float* own(uint32_t row) { return data.get() + static_cast<size_t>(row) * width; }
};

struct Scratch {
  RegisterFile lanes;   // kBatchLanes wide (one lane for geometry shaders)
  RegisterFile scalar;  // one lane: the program's uniform ops
  std::vector<uint32_t> broadcast;  // per uniform result row: the word its lanes hold
  std::vector<uint32_t> inputs, seenInputs;  // what the uniform ops read, now and when last run
  bool seenValid = false;
  std::vector<uint64_t> pending;
  DrawKey uniforms;                      // the bindings epoch and program the uniform results are of
  const PixelBatch* aliased = nullptr;   // the batch whose arrays the lane rows point into
  DrawFetches fetches;                    // of the bindings epoch and program last run
  DrawChains chains;                      // likewise
  std::vector<StraightStep> steps;        // a straight program's ops, resolved for the pixel run below
  // The last pixel run on this scratch, and its frame as that run left it: a
  // batch of the same draw and program in the same array finds everything in
  // place, so it sets only its lanes.  Epoch 0 never matches (never kept).
  struct PixelRunKey {
    uint64_t epoch = 0, programId = 0;
    const ShaderBindings* bindings = nullptr;
    const PixelBatch* batch = nullptr;
    bool operator==(const PixelRunKey&) const = default;
  };
  PixelRunKey lastPixelRun;
  Frame pixelFrame;
  // The last run of lastPixelRun ran its steps: their rows hold its results.
  bool stepRowsFilled = false;
  // The run's output left scaled (scaled_output.h): its rows and numbers,
  // which change only with the frame.
  const float* scaledRows = nullptr;
  float outputScale[4] = {};
  bool busy = false;
};

// This thread's scratch of a stage.  Each stage has its thread's scratch to
// itself: the thread that shades a draw's vertices runs pixel batches next, and
// one shared file would refill both programs' constants at every draw.
__attribute__((always_inline)) inline Scratch& threadScratch(ShaderStage stage) {
  thread_local Scratch scratches[3];  // by ShaderStage's three values
  return scratches[static_cast<int>(stage)];
}

// The pixel stage's, as a plain pointer (no guard of a thread_local object
// to test on every batch): set by the thread's first leased pixel run.
thread_local Scratch* ownPixelScratch = nullptr;

// A run nested inside another on the same thread (a geometry sink that runs a
// shader) gets a scratch of its own rather than the busy one.
class ScratchLease {
 public:
  __attribute__((always_inline)) explicit ScratchLease(ShaderStage stage) {
    Scratch& scratch = threadScratch(stage);
    if (!scratch.busy) {
      scratch_ = &scratch;
    } else {
      owned_ = std::make_unique<Scratch>();
      scratch_ = owned_.get();
    }
    scratch_->busy = true;
  }
  __attribute__((always_inline)) ~ScratchLease() { scratch_->busy = false; }
  Scratch& operator*() { return *scratch_; }
  Scratch* operator->() { return scratch_; }
  // Whether the scratch is the thread's own, which outlives the lease.
  bool ownedByThread() const { return owned_ == nullptr; }

 private:
  Scratch* scratch_ = nullptr;
  std::unique_ptr<Scratch> owned_;
};

uint64_t laneMaskOf(int count) {
  if (count >= 64) return ~0ull;
  return count <= 0 ? 0 : (1ull << count) - 1;
}

void broadcastWord(float* row, uint32_t word, int w) {
  uint32_t* d = reinterpret_cast<uint32_t*>(row);
  for (int l = 0; l < w; ++l) d[l] = word;
}

// Points an interface variable's rows at a batch's array of component rows.
void alias(RegisterFile& file, uint32_t row, int components, float* first) {
  for (int c = 0; c < components; ++c) file.rows[row + c] = first + static_cast<size_t>(c) * kBatchLanes;
}

// Zeroes the batch's discard flags; they are read far more cheaply than
// written, and are mostly zero already.
bool anyDiscarded(const PixelBatch& batch) {
  static_assert(sizeof(batch.discarded) % 16 == 0, "read in 16-byte pieces");
  __m128i any = _mm_setzero_si128();
#pragma GCC unroll 4
  for (size_t i = 0; i < sizeof(batch.discarded); i += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.discarded + i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
}

void clearDiscards(PixelBatch& batch) {
  if (anyDiscarded(batch)) std::memset(batch.discarded, 0, sizeof(batch.discarded));
}

// Outputs can be written in place when no two share a slot of the batch
// (otherwise the last in the interface must win, as its copy did).
bool outputsHaveOwnSlots(const Program& program) {
  uint32_t seen = 0;
  for (const IoCopy& io : program.outputCopies) {
    uint32_t bit = io.source == IoSource::Position ? 1u << 31 : 1u << io.location;
    if (seen & bit) return false;
    seen |= bit;
  }
  return true;
}

// What a program's uniform ops read from the bindings: constant-buffer words
// and texture sizes.  When none of it changed since they last ran on this
// thread, neither did their results.
struct UniformInputs {
  struct Word {
    uint32_t slot, byteOffset;
  };
  bool known = true;  // false: an op reads at a computed offset; always run
  std::vector<Word> words;
  std::vector<uint32_t> textures;

  explicit UniformInputs(const Program& program) {
    for (const Op& op : program.uniformOps) {
      switch (op.kind) {
        case OpKind::LoadUniform: {
          const UniformAccess& a = program.uniformAccesses[op.aux];
          for (uint32_t i = 0; i < a.rowCount; ++i) words.push_back({a.slot, program.uniformRows[a.rowBegin + i].byteOffset});
          break;
        }
        case OpKind::LoadUniformDynamic: known = false; break;
        case OpKind::ImageQuerySize: case OpKind::ImageQueryLevels: {
          uint32_t slot = program.images[op.aux].textureSlot;
          if (std::find(textures.begin(), textures.end(), slot) == textures.end()) textures.push_back(slot);
          break;
        }
        default: break;
      }
    }
  }

  size_t size() const { return words.size() + 7 * textures.size(); }

  // Everything the sizes and words depend on: the view, and the image's base
  // size and level count (its levels halve from there).  out has size() words.
  void read(const ShaderBindings& b, uint32_t* out) const {
    for (const Word& w : words) {
      const uint8_t* buffer = b.constantBuffers[w.slot];
      uint32_t bytes = b.constantBufferSizes[w.slot], word = 0;
      if (buffer && w.byteOffset <= bytes && bytes - w.byteOffset >= 4) std::memcpy(&word, buffer + w.byteOffset, 4);
      *out++ = word;  // 0 when outside the buffer, as the load reads it
    }
    for (uint32_t slot : textures) {
      const ImageView& v = b.textures[slot];
      uint64_t address = reinterpret_cast<uintptr_t>(v.image);
      *out++ = static_cast<uint32_t>(address);
      *out++ = static_cast<uint32_t>(address >> 32);
      *out++ = static_cast<uint32_t>(v.mostDetailedMip);
      *out++ = static_cast<uint32_t>(v.mipLevels);
      *out++ = v.image ? static_cast<uint32_t>(v.image->width(0)) : 0u;
      *out++ = v.image ? static_cast<uint32_t>(v.image->height(0)) : 0u;
      *out++ = v.image ? static_cast<uint32_t>(v.image->mipLevels()) : 0u;
    }
  }
};

// Runs the uniform ops on one lane, unless what they read is what they read
// last time, and broadcasts the result rows whose word differs from what the
// lanes already hold.
void runUniformOps(Scratch& s, const Program& program, const UniformInputs& reads, uint64_t id,
                   const ShaderBindings& bindings, bool lanesStale) {
  if (program.uniformOps.empty()) return;
  if (reads.known) {
    const size_t words = reads.size();
    s.inputs.resize(words);
    reads.read(bindings, s.inputs.data());
    if (!lanesStale && s.seenValid && s.seenInputs.size() == words &&
        (words == 0 || std::memcmp(s.inputs.data(), s.seenInputs.data(), words * sizeof(uint32_t)) == 0))
      return;
    s.seenInputs.swap(s.inputs);
  }
  s.seenValid = reads.known;
  s.scalar.prepare(program, id, 1);
  Frame u;
  u.rows = s.scalar.rows.data();
  u.program = &program;
  u.bindings = &bindings;
  u.allMask = u.mask = 1;
  executeOps<1>(program.uniformOps.data(), program.uniformOps.size(), u);
  const size_t n = program.uniformResultRows.size();
  if (lanesStale || s.broadcast.size() != n) {
    s.broadcast.assign(n, 0);
    lanesStale = true;
  }
  const uint32_t* scalar = reinterpret_cast<const uint32_t*>(s.scalar.data.get());
  for (size_t i = 0; i < n; ++i) {
    uint32_t row = program.uniformResultRows[i];
    uint32_t word = scalar[row];
    if (!lanesStale && s.broadcast[i] == word) continue;
    s.broadcast[i] = word;
    broadcastWord(s.lanes.own(row), word, s.lanes.width);
  }
}

class ShaderProgramImpl final : public ShaderProgram {
 public:
  ShaderProgramImpl(Program program, bool scaleInMerger) : program_(std::move(program)), id_(nextProgramId++) {
    if (scaleInMerger) scaled_ = findScaledOutput(program_, outputsInPlace_);
  }

  ShaderStage stage() const override { return program_.stage; }
  const std::vector<ShaderIoVariable>& inputs() const override { return program_.inputs; }
  const std::vector<ShaderIoVariable>& outputs() const override { return program_.outputs; }
  int maxVertices() const override { return program_.maxVertices; }
  GeometryPrimitive inputPrimitive() const override { return program_.inputPrimitive; }
  GeometryOutputTopology outputTopology() const override { return program_.outputTopology; }
  BindingReads bindingReads() const override { return bindingReads_; }

  void runVertices(const ShaderBindings& bindings, VertexBatch& batch) const override {
    if (program_.stage != ShaderStage::Vertex || batch.count <= 0) return;
    run(bindings, kBatchLanes, laneMaskOf(batch.count), 0, [&](Scratch& s, Frame& f) {
      RegisterFile& file = s.lanes;
      s.aliased = nullptr;
      for (const IoCopy& io : program_.inputCopies) {
        if (io.source == IoSource::Location) alias(file, io.row, io.components, &batch.inputs[io.location][0][0]);
        else alias(file, io.row, 1, reinterpret_cast<float*>(batch.vertexIndex));  // VertexIndex
      }
      auto outputOf = [&batch](const IoCopy& io) {
        return io.source == IoSource::Position ? &batch.position[0][0] : &batch.outputs[io.location][0][0];
      };
      if (outputsInPlace_)
        for (const IoCopy& io : program_.outputCopies) alias(file, io.row, io.components, outputOf(io));
      execute<kBatchLanes>(f);
      if (!outputsInPlace_)
        for (const IoCopy& io : program_.outputCopies)
          for (int c = 0; c < io.components; ++c)
            std::memcpy(outputOf(io) + c * kBatchLanes, file.own(io.row + c), sizeof(float) * kBatchLanes);
    });
  }

  void runPixels(const ShaderBindings& bindings, PixelBatch& batch) const override {
    if (program_.stage != ShaderStage::Pixel || batch.count <= 0) return;
    // The next batch of a run whose steps are bound, with the modes held by
    // the caller and no flag to clear: nothing to set up, lease, clear or copy
    // after the steps, which run last (a tail call, no frame of this
    // function's own around them).
    Scratch* own = ownPixelScratch;
    if (own != nullptr && perBatchInputs_.empty() && outputsInPlace_ && FlushDenormals::held() && !own->busy &&
        batch.bindingsEpoch != 0 && own->lastPixelRun == Scratch::PixelRunKey{batch.bindingsEpoch, id_, &bindings, &batch} &&
        own->pixelFrame.steps != nullptr && !anyDiscarded(batch))
      return runBoundSteps(*own, batch);
    runPixelsLeased(bindings, batch);
  }

  void runGeometry(const ShaderBindings& bindings, const GeometryInput& input, GeometrySink& sink) const override {
    if (program_.stage != ShaderStage::Geometry) return;
    constexpr int W = 1;
    run(bindings, W, 1, 0, [&](Scratch& s, Frame& f) {  // one lane
      f.sink = &sink;
      int vertexCount = std::min(std::max(input.vertexCount, 0), kMaxGeometryInputVertices);
      for (const IoCopy& io : program_.inputCopies) {
        if (io.source == IoSource::PrimitiveId) {
          broadcastWord(s.lanes.own(io.row), input.primitiveId, W);
          continue;
        }
        for (int v = 0; v < io.vertices; ++v)
          for (int c = 0; c < io.components; ++c) {
            float value = 0.0f;
            if (v < vertexCount)
              value = io.source == IoSource::Position ? input.position[v][c] : input.inputs[v][io.location][c];
            *s.lanes.own(io.row + v * io.components + c) = value;
          }
      }
      execute<W>(f);
    });
  }

  // A straight program has no discard and no loop to give up on; it clears
  // the flags before it runs.
  bool mayDiscard() const override { return !program_.straight; }

  size_t uniformOpCount() const { return program_.uniformOps.size(); }
  bool runsStraight() const { return program_.straight; }
  bool scalesOutputInMerger() const { return scaled_.found; }
  size_t fusedPairCount() const {
    size_t n = 0;
    for (const Op& op : program_.ops) n += op.kind == OpKind::FChain;
    return n;
  }

 private:
  // runPixels of a batch that finds its run set up, its steps bound and its
  // discard flags clear, as the general path runs it: the batch's outputs
  // first, then the steps.
  __attribute__((always_inline)) void runBoundSteps(Scratch& s, PixelBatch& batch) const {
    Frame& f = s.pixelFrame;
    startBatch(s, batch);
    if (scaled_.found && batch.outputsScalable) {
      leaveOutputScaled(s, batch);
      return executeSteps(f, f.stepsEnd - 1);
    }
    batch.scaledRows = nullptr;
    executeSteps(f, f.stepsEnd);
  }

  // The frame's lanes for the batch (partial batches use quad slots spread
  // over the block: the batch's mask says which), and whether what the last
  // run derived from fragCoord.y and the uniforms alone is still in its rows
  // (the batch says y is unchanged: rows_along_y.h).
  __attribute__((always_inline)) static void startBatch(Scratch& s, const PixelBatch& batch) {
    Frame& f = s.pixelFrame;
    f.allMask = batch.laneMask;
    f.fragCoordYKept = batch.fragCoordYKept && s.stepRowsFilled;
    s.stepRowsFilled = f.steps != nullptr && f.allMask != 0;
  }

  // The batch's output is left to the merger to scale (scaled_output.h): its
  // rows, which outlive the run, and the four numbers.
  __attribute__((always_inline)) void leaveOutputScaled(const Scratch& s, PixelBatch& batch) const {
    batch.scaledRows = s.scaledRows;
    batch.scaledOutput = scaled_.location;
    std::memcpy(batch.outputScale, s.outputScale, sizeof batch.outputScale);
  }

  // Every other batch: leased scratch, modes held, the run set up when it is
  // not, outputs copied after the steps.
  __attribute__((noinline)) void runPixelsLeased(const ShaderBindings& bindings, PixelBatch& batch) const {
    constexpr int W = kBatchLanes;
    FlushDenormals flush;
    ScratchLease scratch(program_.stage);
    Scratch& s = *scratch;
    if (scratch.ownedByThread()) ownPixelScratch = &s;
    Frame& f = s.pixelFrame;
    const Scratch::PixelRunKey key{batch.bindingsEpoch, id_, &bindings, &batch};
    if (key.epoch == 0 || !(s.lastPixelRun == key)) setUpPixelRun(s, key, batch);
    startBatch(s, batch);
    for (const IoCopy& io : perBatchInputs_) {
      if (io.source == IoSource::FrontFacing) {
        uint32_t* d = reinterpret_cast<uint32_t*>(s.lanes.own(io.row));
        for (int l = 0; l < W; ++l) d[l] = batch.frontFacing[l] ? 1u : 0u;
      } else {
        broadcastWord(s.lanes.own(io.row), batch.primitiveId, W);
      }
    }
    clearDiscards(batch);
    // A batch the merger stores whole into float targets leaves the last
    // op's product to the store (scaled_output.h), from rows that outlive the run.
    if (scaled_.found && batch.outputsScalable && f.steps != nullptr && scratch.ownedByThread()) {
      leaveOutputScaled(s, batch);
      executeSteps(f, f.stepsEnd - 1);
    } else {
      batch.scaledRows = nullptr;
      execute<W>(f);
    }
    if (!outputsInPlace_)
      for (const IoCopy& io : program_.outputCopies)
        for (int c = 0; c < io.components; ++c)
          std::memcpy(&batch.outputs[io.location][c][0], s.lanes.own(io.row + c), sizeof(float) * W);
  }

  // What every run starts with: this thread's registers ready for the program
  // at the width, the uniform results in place (kept from the last batch of
  // the same bindings epoch), and a frame over them.
  void prepare(Scratch& s, const ShaderBindings& bindings, int width, uint64_t epoch, Frame& f) const {
    const bool stale = s.lanes.prepare(program_, id_, width);
    if (stale) s.aliased = nullptr;  // the row table was rebuilt
    const bool newDraw = s.uniforms.changeTo(epoch, id_);
    if (stale || epoch == 0 || newDraw) runUniformOps(s, program_, uniformInputs_, id_, bindings, stale);
    if (s.pending.size() < program_.blocks.size()) s.pending.resize(program_.blocks.size());
    f.fetches = nullptr;
    if (epoch != 0 && !program_.images.empty()) {
      s.fetches.keepOnlyFor(epoch, id_, program_.images.size());
      f.fetches = &s.fetches;
    }
    f.chains = nullptr;
    if (epoch != 0 && hasChains_) {
      s.chains.keepOnlyFor(epoch, id_, program_.ops.size());
      f.chains = &s.chains;
    }
    f.rows = s.lanes.rows.data();
    f.pending = s.pending.data();
    f.program = &program_;
    f.bindings = &bindings;
  }

  // A pixel run's frame and rows over the batch's arrays, kept for the batches
  // after it of the same key.  Out of line: most batches skip it.
  __attribute__((noinline)) void setUpPixelRun(Scratch& s, const Scratch::PixelRunKey& key, PixelBatch& batch) const {
    s.lastPixelRun = {};
    s.stepRowsFilled = false;
    prepare(s, *key.bindings, kBatchLanes, key.epoch, s.pixelFrame);
    // The lane rows of the interface point into the batch's arrays; a thread
    // runs its batches in one array, so they usually do already.
    if (s.aliased != &batch) {
      RegisterFile& file = s.lanes;
      for (const IoCopy& io : program_.inputCopies) {
        if (io.source == IoSource::Location) alias(file, io.row, io.components, &batch.inputs[io.location][0][0]);
        if (io.source == IoSource::FragCoord) alias(file, io.row, io.components, &batch.fragCoord[0][0]);
      }
      if (outputsInPlace_)
        for (const IoCopy& io : program_.outputCopies)
          alias(file, io.row, io.components, &batch.outputs[io.location][0][0]);
      s.aliased = &batch;
    }
    s.pixelFrame.discarded = batch.discarded;
    s.pixelFrame.steps = s.pixelFrame.stepsEnd = nullptr;
    if (program_.straight) {
      resolveStraightSteps(program_, s.steps);
      // The rows and bindings hold for the batches of the key: kept only in an epoch.
      if (key.epoch != 0) bindPixelSteps(s.pixelFrame, s.steps);
      s.pixelFrame.steps = s.steps.data();
      s.pixelFrame.stepsEnd = s.steps.data() + s.steps.size();
    }
    if (scaled_.found) {
      s.scaledRows = s.pixelFrame.rows[scaled_.rows];
      for (int c = 0; c < 4; ++c) s.outputScale[c] = s.pixelFrame.rows[scaled_.scale + c * scaled_.scaleStep][0];
    }
    if (key.epoch != 0) s.lastPixelRun = key;
  }

  // A vertex or geometry run: denormals flushed, a prepared frame over the
  // lanes, then the stage's own body.
  template <class Body>
  void run(const ShaderBindings& bindings, int width, uint64_t lanes, uint64_t epoch, Body&& body) const {
    FlushDenormals flush;
    ScratchLease scratch(program_.stage);
    Scratch& s = *scratch;
    Frame f;
    prepare(s, bindings, width, epoch, f);
    f.allMask = lanes;
    body(s, f);
  }

  // The inputs a pixel batch carries in its own fields rather than arrays,
  // written into their rows for every batch.
  std::vector<IoCopy> perBatchInputs() const {
    std::vector<IoCopy> copies;
    for (const IoCopy& io : program_.inputCopies)
      if (io.source == IoSource::FrontFacing || io.source == IoSource::PrimitiveId) copies.push_back(io);
    return copies;
  }

  // Every op reaches the bindings through the program's tables of accesses,
  // so their slots are all a run can read.
  BindingReads readsOfTables() const {
    BindingReads reads;
    reads.known = true;
    for (const UniformAccess& access : program_.uniformAccesses) {
      if (access.slot < uint32_t(kMaxConstantBufferSlots)) reads.constantBuffers |= 1u << access.slot;
      else reads.known = false;  // outside the slots: trust nothing
    }
    reads.textures = !program_.images.empty();
    return reads;
  }

  Program program_;
  uint64_t id_;
  BindingReads bindingReads_ = readsOfTables();
  bool outputsInPlace_ = outputsHaveOwnSlots(program_);
  UniformInputs uniformInputs_{program_};
  bool hasChains_ = fusedPairCount() > 0;
  std::vector<IoCopy> perBatchInputs_ = perBatchInputs();
  ScaledOutput scaled_;
};

}  // namespace
}  // namespace spirv

namespace spirv {

namespace {

// Which components of each input any op, branch or copy reads.
void markComponentsRead(Program& program) {
  std::vector<RowRange> reads;
  for (const Op& op : program.ops) opReads(program, op, reads);
  for (const Op& op : program.uniformOps) opReads(program, op, reads);
  nonOpReads(program, reads);
  auto readsRow = [&reads](uint32_t row) {
    for (const RowRange& r : reads)
      if (row >= r.first && row - r.first < r.count) return true;
    return false;
  };
  for (ShaderIoVariable& input : program.inputs) {
    const IoCopy* copy = nullptr;
    for (const IoCopy& io : program.inputCopies) {
      const bool same = input.builtin == BuiltIn::None
                            ? io.source == IoSource::Location && io.location == input.location
                            : input.builtin == BuiltIn::FragCoord && io.source == IoSource::FragCoord;
      if (same && io.vertices == 0) copy = &io;
    }
    if (copy == nullptr) continue;  // read another way (or per vertex): keep every component
    uint8_t read = 0;
    for (int c = 0; c < copy->components; ++c)
      if (readsRow(copy->row + c)) read |= uint8_t(1u << c);
    input.componentsRead = read;
  }
}

}  // namespace

std::unique_ptr<ShaderProgram> createProgram(const uint32_t* words, size_t wordCount, std::string& error,
                                             const ProgramOptions& options) {
  Module module;
  if (!parseModule(words, wordCount, module, error)) return nullptr;
  std::vector<uint32_t> inlined;  // the instructions of module point into it
  if (hasFunctionCalls(module)) {
    if (!inlineFunctionCalls(words, wordCount, inlined, error)) return nullptr;
    if (!parseModule(inlined.data(), inlined.size(), module, error)) return nullptr;
  }
  Program program;
  if (!buildProgram(module, program, error)) return nullptr;
  if (options.hoistUniformOps) hoistUniformOps(program);
  if (options.forwardEntryStores) forwardEntryStores(program);
  if (options.fusePairs) fusePairs(program);
  markComponentsRead(program);
  program.straight = options.runStraight && program.blocks.size() == 1 &&
                     program.blocks[0].terminator == Terminator::Return && program.blocks[0].entryCopyCount == 0;
  return std::make_unique<ShaderProgramImpl>(std::move(program), options.scaleOutputsInMerger);
}

size_t uniformOpCount(const ShaderProgram& program) {
  auto* impl = dynamic_cast<const ShaderProgramImpl*>(&program);
  return impl ? impl->uniformOpCount() : 0;
}

bool runsStraight(const ShaderProgram& program) {
  auto* impl = dynamic_cast<const ShaderProgramImpl*>(&program);
  return impl && impl->runsStraight();
}

bool scalesOutputInMerger(const ShaderProgram& program) {
  auto* impl = dynamic_cast<const ShaderProgramImpl*>(&program);
  return impl && impl->scalesOutputInMerger();
}

size_t fusedPairCount(const ShaderProgram& program) {
  auto* impl = dynamic_cast<const ShaderProgramImpl*>(&program);
  return impl ? impl->fusedPairCount() : 0;
}

}  // namespace spirv

uint64_t newBindingsEpoch() { return spirv::nextBindingsEpoch.fetch_add(1, std::memory_order_relaxed); }

ShaderProgram::ShaderProgram() : serial_(spirv::nextProgramSerial.fetch_add(1, std::memory_order_relaxed)) {}
ShaderProgram::ShaderProgram(const ShaderProgram&) : ShaderProgram() {}

std::unique_ptr<ShaderProgram> ShaderProgram::create(const uint32_t* words, size_t wordCount, std::string& error) {
  return spirv::createProgram(words, wordCount, error, spirv::ProgramOptions{});
}

}  // namespace gpu
