#include "store_groups.h"

using namespace llvm;

namespace kernel_lanes {
namespace {

constexpr size_t kMaxGroup = 4;

struct Candidate {
  StoreInst* store;
  const Value* base;
  int64_t offset;
};

// A store that may join a group: simple, of a scalar integer or float whose
// store size is its allocation size, at an address that differs between threads.
bool groupable(const StoreInst& s, const DataLayout& layout, function_ref<bool(const Value*)> varying) {
  Type* t = s.getValueOperand()->getType();
  if (!s.isSimple() || !(t->isIntegerTy() || t->isFloatingPointTy())) return false;
  if (layout.getTypeStoreSize(t) != layout.getTypeAllocSize(t)) return false;
  return varying(s.getPointerOperand());
}

// The run as a group when its offsets are exactly o, o + e, ..., o + (k - 1) e.
void closeRun(std::vector<Candidate>& run, const DataLayout& layout, StoreGroups& groups) {
  if (run.empty()) return;
  const unsigned e = static_cast<unsigned>(layout.getTypeStoreSize(run[0].store->getValueOperand()->getType()));
  int64_t first = run[0].offset;
  for (const Candidate& c : run) first = std::min(first, c.offset);
  StoreGroup g;
  g.elementBytes = e;
  g.byOffset.assign(run.size(), nullptr);
  bool exact = true;
  for (const Candidate& c : run) {
    const int64_t at = c.offset - first;
    const size_t j = static_cast<size_t>(at / e);
    if (at % e != 0 || j >= run.size() || g.byOffset[j]) {
      exact = false;
      break;
    }
    g.byOffset[j] = c.store;
  }
  if (exact) {
    for (size_t i = 0; i + 1 < run.size(); ++i) groups.deferred.insert(run[i].store);
    groups.byLastStore[run.back().store] = g;
  }
  run.clear();
}

}  // namespace

StoreGroups findStoreGroups(BasicBlock& bb, const DataLayout& layout, function_ref<bool(const Value*)> varying) {
  StoreGroups groups;
  std::vector<Candidate> run;
  for (Instruction& I : bb) {
    auto* s = dyn_cast<StoreInst>(&I);
    if (s && groupable(*s, layout, varying)) {
      APInt offset(layout.getIndexTypeSizeInBits(s->getPointerOperandType()), 0);
      const Value* base = s->getPointerOperand()->stripAndAccumulateConstantOffsets(layout, offset, true);
      const bool joins = !run.empty() && run.size() < kMaxGroup && run[0].base == base &&
                         run[0].store->getValueOperand()->getType() == s->getValueOperand()->getType();
      if (!joins) closeRun(run, layout, groups);
      run.push_back({s, base, offset.getSExtValue()});
      continue;
    }
    if (I.mayReadOrWriteMemory() || I.isTerminator()) closeRun(run, layout, groups);
  }
  closeRun(run, layout, groups);
  return groups;
}

}  // namespace kernel_lanes
