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

namespace gpu::spirv {

namespace {

// A loop that never lets its lanes go would hang a worker; after this many
// back-edge jumps in one batch the remaining lanes are dropped (as if
// discarded) instead.
constexpr uint64_t kMaxBackJumps = 1u << 20;

// The element-wise families of kBatchLanes-wide rows go to the build the CPU
// runs best; one-lane rows always to the baseline.
template <int W>
inline void arith(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) laneFamilies().arith(op, f);
  else baseline::execArith<W>(op, f);
}
template <int W>
inline void logic(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) laneFamilies().logic(op, f);
  else baseline::execLogic<W>(op, f);
}
template <int W>
inline void convert(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) laneFamilies().convert(op, f);
  else baseline::execConvert<W>(op, f);
}
template <int W>
inline void glsl450(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) laneFamilies().glsl450(op, f);
  else baseline::execGlsl450<W>(op, f);
}

template <int W>
void dispatch(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::FAdd: case OpKind::FSub: case OpKind::FMul: case OpKind::FDiv: case OpKind::FRem:
    case OpKind::FMod: case OpKind::FNeg: case OpKind::IAdd: case OpKind::ISub: case OpKind::IMul:
    case OpKind::SDiv: case OpKind::UDiv: case OpKind::SRem: case OpKind::SMod: case OpKind::UMod:
    case OpKind::SNeg: case OpKind::Dot: case OpKind::MatrixTimesVector:
    case OpKind::VectorTimesMatrix: case OpKind::MatrixTimesMatrix: case OpKind::Transpose:
    case OpKind::OuterProduct:
      arith<W>(op, f);
      break;
    case OpKind::FOrdEqual: case OpKind::FOrdNotEqual: case OpKind::FOrdLess: case OpKind::FOrdGreater:
    case OpKind::FOrdLessEqual: case OpKind::FOrdGreaterEqual: case OpKind::FUnordEqual:
    case OpKind::FUnordNotEqual: case OpKind::FUnordLess: case OpKind::FUnordGreater:
    case OpKind::FUnordLessEqual: case OpKind::FUnordGreaterEqual: case OpKind::IEqual:
    case OpKind::INotEqual: case OpKind::SLess: case OpKind::SGreater: case OpKind::SLessEqual:
    case OpKind::SGreaterEqual: case OpKind::ULess: case OpKind::UGreater: case OpKind::ULessEqual:
    case OpKind::UGreaterEqual: case OpKind::LogicalAnd: case OpKind::LogicalOr:
    case OpKind::LogicalEqual: case OpKind::LogicalNotEqual: case OpKind::LogicalNot:
    case OpKind::IsNan: case OpKind::IsInf: case OpKind::Any: case OpKind::All: case OpKind::BitAnd:
    case OpKind::BitOr: case OpKind::BitXor: case OpKind::BitNot: case OpKind::ShiftLeft:
    case OpKind::ShiftRightLogical: case OpKind::ShiftRightArithmetic: case OpKind::BitCount:
    case OpKind::BitReverse: case OpKind::Select:
      logic<W>(op, f);
      break;
    case OpKind::FToS: case OpKind::FToU: case OpKind::SToF: case OpKind::UToF:
      convert<W>(op, f);
      break;
    case OpKind::Copy: case OpKind::MaskedCopy: case OpKind::Broadcast:
      execComposite<W>(op, f);
      break;
    case OpKind::LoadUniform: case OpKind::LoadUniformDynamic: case OpKind::DynamicOffset:
    case OpKind::LoadDynamic: case OpKind::StoreDynamic:
      execMemory<W>(op, f);
      break;
    case OpKind::Round: case OpKind::RoundEven: case OpKind::Trunc: case OpKind::FAbs: case OpKind::SAbs:
    case OpKind::FSign: case OpKind::SSign: case OpKind::Floor: case OpKind::Ceil: case OpKind::Fract:
    case OpKind::Radians: case OpKind::Degrees: case OpKind::Sin: case OpKind::Cos: case OpKind::Tan:
    case OpKind::Asin: case OpKind::Acos: case OpKind::Atan: case OpKind::Sinh: case OpKind::Cosh:
    case OpKind::Tanh: case OpKind::Atan2: case OpKind::Pow: case OpKind::Exp: case OpKind::Log:
    case OpKind::Exp2: case OpKind::Log2: case OpKind::Sqrt: case OpKind::InverseSqrt: case OpKind::FMin:
    case OpKind::UMin: case OpKind::SMin: case OpKind::FMax: case OpKind::UMax: case OpKind::SMax:
    case OpKind::FClamp: case OpKind::UClamp: case OpKind::SClamp: case OpKind::FMix: case OpKind::Step:
    case OpKind::SmoothStep: case OpKind::Fma: case OpKind::FindILsb: case OpKind::FindSMsb:
    case OpKind::FindUMsb: case OpKind::Length: case OpKind::Distance: case OpKind::Cross:
    case OpKind::Normalize: case OpKind::FaceForward: case OpKind::Reflect: case OpKind::Refract:
      glsl450<W>(op, f);
      break;
    case OpKind::DPdxFine: case OpKind::DPdyFine: case OpKind::DPdxCoarse: case OpKind::DPdyCoarse:
    case OpKind::FwidthFine: case OpKind::FwidthCoarse:
      execDerivative<W>(op, f);
      break;
    case OpKind::ImageSample: case OpKind::ImageFetch: case OpKind::ImageQuerySize:
    case OpKind::ImageQueryLevels:
      execImage<W>(op, f);
      break;
    case OpKind::EmitVertex: case OpKind::EndPrimitive:
      execGeometry<W>(op, f);
      break;
    default: unexpectedOp("dispatch", op.kind);
  }
}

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

template <int W>
void execute(Frame& f) {
  const Program& p = *f.program;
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
    for (uint32_t k = 0; k < block.opCount; ++k) dispatch<W>(ops[k], f);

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

template void execute<kBatchLanes>(Frame&);
template void execute<1>(Frame&);

template <int W>
void executeOps(const Op* ops, size_t count, Frame& f) {
  for (size_t k = 0; k < count; ++k) dispatch<W>(ops[k], f);
}

template void executeOps<kBatchLanes>(const Op*, size_t, Frame&);
template void executeOps<1>(const Op*, size_t, Frame&);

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
