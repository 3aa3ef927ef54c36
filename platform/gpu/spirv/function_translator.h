// Translation of the entry function into the Program's blocks of ops, over
// the module's analysed state: block order, loops and the values that leave
// them (control_flow.cpp), then each instruction by the family of ops it
// becomes (translate_*.cpp, one per execution family).  Internal to the SPIR-V
// executor.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "module_analysis.h"

namespace gpu::spirv::analysis {

struct BlockInfo {
  uint32_t label = 0;
  size_t first = 0;         // first instruction after OpLabel
  size_t terminator = 0;    // index of the terminator
  uint32_t merge = kNone;   // merge block label (selection or loop)
  uint32_t continueTarget = kNone;
  bool isLoopHeader = false;
  std::vector<uint32_t> successors;  // labels
  int order = -1;           // linear index, -1 when unreachable
  bool backEdgeTarget = false;
};

struct PhiInfo {
  uint32_t id = 0, type = 0, real = 0, shadow = kNone;
  std::vector<std::pair<uint32_t, uint32_t>> incoming;  // (value, parent label)
};

class FunctionTranslator final : public ModuleAnalysis {
 public:
  using ModuleAnalysis::ModuleAnalysis;

  // The entry point's function body, after analyseModule.
  bool translateEntryFunction();

 private:
  std::vector<BlockInfo> blocks_;
  std::unordered_map<uint32_t, uint32_t> blockByLabel_;
  std::vector<uint32_t> order_;             // block indices in execution order
  std::vector<std::pair<int, int>> loops_;  // [header order, merge order)
  std::vector<int> defBlock_;               // per id: linear index of the defining block
  std::vector<uint64_t> needsMask_;         // per id bit: written in a loop, read outside it
  std::vector<PhiInfo> phis_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> phisByBlock_;  // label -> indices into phis_
  std::vector<bool> preallocated_;
  std::unordered_map<uint32_t, uint32_t> pendingTypes_;  // id -> result type, for forward references
  int current_ = 0;  // linear index of the block being translated

  // Operands: a value used before its definition in block order (a loop's
  // back edge) gets its rows here.
  const Value* rowsValue(uint32_t id) override;
  uint32_t rowOf(uint32_t id) {
    const Value* v = rowsValue(id);
    return v ? v->row : 0;
  }

  // Results.
  struct Def {
    uint32_t id = 0, type = 0, rows = 0, row = 0, real = 0;
    bool masked = false;
  };
  Def beginDef(uint32_t id, uint32_t typeId);
  void endDef(const Def& d);
  bool inLoop() const {
    for (auto& l : loops_)
      if (current_ >= l.first && current_ < l.second) return true;
    return false;
  }
  // Makes id name rows of an existing value when that is safe, else a copy.
  void aliasOrCopy(uint32_t id, uint32_t typeId, uint32_t srcRow);
  // One op over rows: operands from firstOperand on, a scalar broadcast over a vector.
  bool elementwise(const Instruction& inst, OpKind kind, int operands, uint32_t firstOperand = 2);

  // Control flow (control_flow.cpp).
  bool translateFunction(size_t begin, size_t end);
  void emitPrologue(const BlockInfo& entry);
  bool layoutBlocks(size_t begin, size_t end);
  bool findLoopLiveOuts();
  bool translateTerminator(const BlockInfo& info, Block& block);
  uint32_t addEdge(uint32_t fromLabel, uint32_t toLabel);

  // Instructions: one forwarding switch, then one translator per family.
  bool translateInstruction(const Instruction& inst);
  bool translateArith(const Instruction& inst);
  bool translateMatrix(const Instruction& inst);
  bool translateLogic(const Instruction& inst);
  bool translateConvert(const Instruction& inst);
  bool translateComposite(const Instruction& inst);
  bool compositeConstruct(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows);
  bool compositeInsert(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows);
  bool vectorShuffle(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows);
  bool vectorInsertDynamic(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows);
  bool compositeOffset(uint32_t typeId, const Instruction& inst, uint32_t firstIndex, uint32_t& offset,
                       uint32_t& resultType);
  bool translateMemory(const Instruction& inst);
  bool translateAccessChain(const Instruction& inst);
  bool translateLoad(const Instruction& inst);
  bool translateStore(const Instruction& inst);
  bool translateCopyMemory(const Instruction& inst);
  bool uniformLayout(uint32_t typeId, uint32_t byteOffset, uint32_t dstRow, const Pointer& layout,
                     std::vector<UniformRow>& rows);
  bool translateExtInst(const Instruction& inst);
  bool translateDerivative(const Instruction& inst);
  bool translateImage(const Instruction& inst);
  bool imageOperands(const Instruction& inst, uint32_t next, ImageAccess& a);
  bool translateGeometry(const Instruction& inst);
};

}  // namespace gpu::spirv::analysis
