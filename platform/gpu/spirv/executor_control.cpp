// The block walker, the one dispatch switch, and geometry output.
//
// Blocks are laid out in structured order (every construct before its merge
// block, a loop's continue construct last in the loop).  Each block has a
// pending mask: the lanes that branched to it.  The walker runs blocks in
// order with their masks, so both sides of a divergent branch run, each with
// its own lanes; a branch back to a loop header that still has lanes jumps
// back, so a loop runs until all of its lanes have left it.
#include <cstdlib>

#include "common/reporter.h"
#include "executor.h"
#include "rows_along_y.h"

namespace gpu::spirv {

namespace {

// A loop that never lets its lanes go would hang a worker; after this many
// back-edge jumps in one batch the remaining lanes are dropped (as if
// discarded) instead.
constexpr uint64_t kMaxBackJumps = 1u << 20;

// The element-wise families of kBatchLanes-wide rows go to the build the CPU
// runs best (looked up once per run); one-lane rows always to the baseline.
template <int W>
const LaneFamilies* familiesFor() {
  if constexpr (W == kBatchLanes) return &laneFamilies();
  else return nullptr;
}

// One case label per op of a family (op_list.h), so the compiler sees one
// switch over every op with a jump per family.  Inlined into the block loop:
// a call of its own would push and pop registers for every op.
#define GPU_SPIRV_CASE(name, operands) case OpKind::name:

template <int W>
__attribute__((always_inline)) inline void dispatch(const Op& op, Frame& f, const LaneFamilies* families) {
  switch (op.kind) {
    GPU_SPIRV_ARITH_OPS(GPU_SPIRV_CASE)
      if constexpr (W == kBatchLanes) families->arith(op, f);
      else baseline::execArith<W>(op, f);
      break;
    GPU_SPIRV_LOGIC_OPS(GPU_SPIRV_CASE)
      if constexpr (W == kBatchLanes) families->logic(op, f);
      else baseline::execLogic<W>(op, f);
      break;
    GPU_SPIRV_CONVERT_OPS(GPU_SPIRV_CASE)
      if constexpr (W == kBatchLanes) families->convert(op, f);
      else baseline::execConvert<W>(op, f);
      break;
    GPU_SPIRV_COMPOSITE_OPS(GPU_SPIRV_CASE) execComposite<W>(op, f); break;
    GPU_SPIRV_MEMORY_OPS(GPU_SPIRV_CASE) execMemory<W>(op, f); break;
    GPU_SPIRV_GLSL450_OPS(GPU_SPIRV_CASE)
      if constexpr (W == kBatchLanes) families->glsl450(op, f);
      else baseline::execGlsl450<W>(op, f);
      break;
    GPU_SPIRV_DERIVATIVE_OPS(GPU_SPIRV_CASE) execDerivative<W>(op, f); break;
    GPU_SPIRV_IMAGE_OPS(GPU_SPIRV_CASE) execImage<W>(op, f); break;
    GPU_SPIRV_GEOMETRY_OPS(GPU_SPIRV_CASE) execGeometry<W>(op, f); break;
    default: unexpectedOp("dispatch", op.kind);
  }
}

#undef GPU_SPIRV_CASE

template <int W>
uint64_t conditionBits(Frame& f, uint32_t row) {
  const uint32_t* c = rowU<W>(f, row);
  uint64_t bits = 0;
  for (int l = 0; l < W; ++l) bits |= static_cast<uint64_t>(c[l] & 1u) << l;
  return bits;
}

template <int W>
uint64_t equalBits(Frame& f, uint32_t row, uint32_t value) {
  const uint32_t* c = rowU<W>(f, row);
  uint64_t bits = 0;
  for (int l = 0; l < W; ++l) bits |= static_cast<uint64_t>(c[l] == value) << l;
  return bits;
}

}  // namespace

void unexpectedOp(const char* family, OpKind kind) {
  platform::report("SPIR-V executor", "%s family got unexpected op %s", family, opKindName(kind));
  std::abort();
}

namespace {

// A straight program's one block with all the batch's lanes: what the walk
// would do for it.  A function of its own, so that it keeps its few values in
// registers and needs none of the walk's stack.
template <int W>
__attribute__((noinline)) void runStraight(Frame& f) {
  const Program& p = *f.program;
  if (f.allMask == 0) return;
  f.mask = f.allMask;
  f.laneMasksReady = false;
  const LaneFamilies* families = familiesFor<W>();
  const Block& block = p.blocks[0];
  const Op* op = p.ops.data() + block.opBegin;
  for (const Op* end = op + block.opCount; op != end; ++op) dispatch<W>(*op, f, families);
}

// The walk over the blocks with their pending lanes.
template <int W>
__attribute__((noinline)) void walkBlocks(Frame& f) {
  const Program& p = *f.program;
  const LaneFamilies* families = familiesFor<W>();
  const size_t blockCount = p.blocks.size();
  uint64_t* pending = f.pending;
  for (size_t b = 0; b < blockCount; ++b) pending[b] = 0;
  pending[0] = f.allMask;
  uint64_t backJumps = 0;
  size_t i = 0;
  while (i < blockCount) {
    uint64_t mask = pending[i];
    pending[i] = 0;
    if (!mask) { ++i; continue; }
    const Block& block = p.blocks[i];
    f.mask = mask;
    f.laneMasksReady = false;
    for (uint32_t k = 0; k < block.entryCopyCount; ++k) {
      const RowCopy& c = p.copies[block.entryCopyBegin + k];
      copyRowsMasked<W>(f, c.dst, c.src, c.rows, mask);
    }
    const Op* ops = p.ops.data() + block.opBegin;
    for (uint32_t k = 0; k < block.opCount; ++k) dispatch<W>(ops[k], f, families);

    size_t next = i + 1;
    auto take = [&](uint32_t edgeIndex, uint64_t lanes) {
      if (!lanes) return;
      const Edge& e = p.edges[edgeIndex];
      for (uint32_t k = 0; k < e.copyCount; ++k) {
        const RowCopy& c = p.copies[e.copyBegin + k];
        copyRowsMasked<W>(f, c.dst, c.src, c.rows, lanes);
      }
      if (e.target <= i) {
        if (++backJumps > kMaxBackJumps) {
          if (f.discarded)
            for (int l = 0; l < W; ++l)
              if ((lanes >> l) & 1u) f.discarded[l] = 1;
          return;
        }
        next = e.target;
      }
      pending[e.target] |= lanes;
    };
    switch (block.terminator) {
      case Terminator::Branch: take(block.edgeBegin, mask); break;
      case Terminator::Conditional: {
        uint64_t yes = conditionBits<W>(f, block.condition) & mask;
        take(block.edgeBegin, yes);
        take(block.edgeBegin + 1, mask & ~yes);
        break;
      }
      case Terminator::Switch: {
        uint64_t remaining = mask;
        for (uint32_t k = 1; k < block.edgeCount && remaining; ++k) {
          uint64_t lanes = equalBits<W>(f, block.condition, p.caseLiterals[block.caseBegin + k - 1]) & remaining;
          remaining &= ~lanes;
          take(block.edgeBegin + k, lanes);
        }
        take(block.edgeBegin, remaining);
        break;
      }
      case Terminator::Kill:
        if (f.discarded)
          for (int l = 0; l < W; ++l)
            if ((mask >> l) & 1u) f.discarded[l] = 1;
        break;
      case Terminator::Return: break;
    }
    i = next;
  }
}

}  // namespace

// A straight program's ops resolved for the run: one call an op, from a
// frame of its own (the switch's would be pushed and popped around it).
__attribute__((noinline)) void executeSteps(Frame& f, const StraightStep* end) {
  if (f.allMask == 0) return;
  f.mask = f.allMask;
  f.laneMasksReady = false;
  const bool kept = f.fragCoordYKept;
  for (const StraightStep* s = f.steps; s != end; ++s) {
    if (kept && s->keptRows == 0) continue;
    if (s->bound) s->bound(*s, f);
    else s->run(*s->op, f);
  }
}

template <int W>
void execute(Frame& f) {
  if constexpr (W == kBatchLanes) {
    if (f.steps) {
      executeSteps(f, f.stepsEnd);
      return;
    }
  }
  if (f.program->straight) {
    runStraight<W>(f);
  } else {
    walkBlocks<W>(f);
  }
}

template void execute<kBatchLanes>(Frame&);
template void execute<1>(Frame&);

template <int W>
void executeOps(const Op* ops, size_t count, Frame& f) {
  const LaneFamilies* families = familiesFor<W>();
  for (size_t k = 0; k < count; ++k) dispatch<W>(ops[k], f, families);
}

template void executeOps<kBatchLanes>(const Op*, size_t, Frame&);
template void executeOps<1>(const Op*, size_t, Frame&);

#define GPU_SPIRV_CASE(name, operands) case OpKind::name:

void resolveStraightSteps(const Program& program, std::vector<StraightStep>& steps) {
  constexpr int W = kBatchLanes;
  const LaneFamilies& families = laneFamilies();
  const Block& block = program.blocks[0];
  steps.clear();
  const std::vector<uint32_t> keptRows = rowsToRunWithYKept(program);
  for (uint32_t k = 0; k < block.opCount; ++k) {
    const Op& op = program.ops[block.opBegin + k];
    OpFamily run = nullptr;
    switch (op.kind) {
      GPU_SPIRV_ARITH_OPS(GPU_SPIRV_CASE) run = families.arithStep(op.kind); break;
      GPU_SPIRV_LOGIC_OPS(GPU_SPIRV_CASE) run = families.logic; break;
      GPU_SPIRV_CONVERT_OPS(GPU_SPIRV_CASE) run = families.convert; break;
      GPU_SPIRV_COMPOSITE_OPS(GPU_SPIRV_CASE) run = execComposite<W>; break;
      GPU_SPIRV_MEMORY_OPS(GPU_SPIRV_CASE) run = execMemory<W>; break;
      GPU_SPIRV_GLSL450_OPS(GPU_SPIRV_CASE) run = families.glsl450; break;
      GPU_SPIRV_DERIVATIVE_OPS(GPU_SPIRV_CASE) run = execDerivative<W>; break;
      GPU_SPIRV_IMAGE_OPS(GPU_SPIRV_CASE) run = imageStep(op.kind); break;
      GPU_SPIRV_GEOMETRY_OPS(GPU_SPIRV_CASE) run = execGeometry<W>; break;
      default: unexpectedOp("dispatch", op.kind);
    }
    steps.push_back({run, &op});
    steps.back().keptRows = keptRows[k];
  }
}

#undef GPU_SPIRV_CASE

void bindPixelSteps(Frame& f, std::vector<StraightStep>& steps) {
  const LaneFamilies& families = laneFamilies();
  for (StraightStep& step : steps) {
    step.bound = nullptr;
    if (step.op->kind == OpKind::ImageSample) bindSample(step, f);
    else families.bindArith(step, f);
  }
}

// Geometry output: the output variables' rows are the vertex being built.
template <int W>
void execGeometry(const Op& op, Frame& f) {
  if (!f.sink) return;
  const Program& p = *f.program;
  switch (op.kind) {
    case OpKind::EmitVertex: {
      if (f.emitted >= p.maxVertices) return;  // beyond maxvertexcount: dropped
      ++f.emitted;
      float position[4] = {0, 0, 0, 0};
      float outputs[kMaxIoLocations][4] = {};
      for (const IoCopy& io : p.outputCopies) {
        float* dst = io.source == IoSource::Position ? position : outputs[io.location];
        for (int c = 0; c < io.components; ++c) dst[c] = rowF<W>(f, io.row + c)[0];
      }
      f.sink->emitVertex(position, outputs);
      break;
    }
    case OpKind::EndPrimitive: f.sink->endPrimitive(); break;
    default: unexpectedOp("geometry", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execGeometry)

}  // namespace gpu::spirv
