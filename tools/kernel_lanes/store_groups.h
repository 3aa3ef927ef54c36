// Stores a lane group can make as whole vectors: a run of 1 to 4 stores of one
// scalar type (e bytes) at byte offsets o, o + e, ..., o + (k - 1) e from one
// address, made one after another in a block with no other memory access
// between them (so their order among themselves cannot be seen).  When, at run
// time, lane l's address is lane 0's plus l * k * e (the threads' elements
// side by side), the k vectors interleave into one and are stored whole.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Instructions.h>

namespace kernel_lanes {

struct StoreGroup {
  std::vector<llvm::StoreInst*> byOffset;  // element j at offset o + j e
  unsigned elementBytes = 0;
};

struct StoreGroups {
  std::map<const llvm::StoreInst*, StoreGroup> byLastStore;  // emitted at the group's last store
  std::set<const llvm::StoreInst*> deferred;                 // the others: emitted with their group
};

// The groups of bb's stores at addresses `varying` says differ between threads.
StoreGroups findStoreGroups(llvm::BasicBlock& bb, const llvm::DataLayout& layout,
                            llvm::function_ref<bool(const llvm::Value*)> varying);

}  // namespace kernel_lanes
