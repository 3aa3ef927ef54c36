// How a kernel becomes a lane-group function (see README.md):
//  - blocks are emitted in the plan's order (lane_plan.h): each region's steps
//    topologically, a loop's blocks contiguous, header first; a cycle that is
//    not a natural loop is refused;
//  - what is varying (depends on threadIdx.x) and what is uniform and kept
//    scalar is decided beforehand (divergence.h);
//  - every block gets a mask of the lanes that reach it (the entry: lanes inside
//    the block's width); branches become masks and every block runs in order
//    (if-conversion), phis become selects on the edge masks;
//  - a loop becomes one loop of the output, run while some lane is still in it
//    (or, for a uniform loop, while its scalar condition holds); each iteration
//    runs under the mask of the lanes still inside; what each exit's lanes take
//    out of the loop is recorded in the iteration they leave;
//  - side effects run under the mask: fetches and surface writes as calls of
//    the runtime's lane-group entries, memory through masked gathers/scatters,
//    uniform loads and stores only when some lane reaches them.
// Varying values of vector type (a float4) are held as one vector per element.
// Sections of the Builder: shape; values; masks; blocks and instructions;
// memory; calls.  vectorizeKernel, at the end, runs it on one kernel.
#include "lane_vectorizer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <llvm/Analysis/VectorUtils.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include "divergence.h"
#include "lane_plan.h"
#include "refusal.h"
#include "store_groups.h"

using namespace llvm;

namespace kernel_lanes {

// Printed instructions start with indentation, which is stripped so the text can sit inside a
// refusal message.
std::string describe(const Value* v) {
  std::string s;
  raw_string_ostream os(s);
  v->print(os);
  return s.substr(s.find_first_not_of(' '));
}

namespace {

// Byte offsets of the coordinates in cudaLaneGroup (platform/include/cuda_lane_group.h).
constexpr unsigned kThreadIdxOffset = 0, kBlockIdxOffset = 12, kBlockDimOffset = 24, kGridDimOffset = 36,
                   kRowThreadsOffset = 48;

// Takes the same way out as a kernel that cannot be handled, so a broken expectation in the
// emitter reaches the caller as a reason and not as a wrong function.
[[noreturn]] void internalError(const std::string& what) { refuse("internal error, " + what); }

// A value of the lane-group function: uniform (one scalar) or varying (one
// <N x T> per element of the original value; one element for scalar types).
struct Wide {
  // Null marks the value as varying. With N = 8, a uniform float4 is one <4 x float> here, while a
  // varying one is four <8 x float> in lanes. A default Wide therefore counts as varying with no
  // elements, which is why lookups go through get() and not through values[].
  Value* scalar = nullptr;
  SmallVector<Value*, 4> lanes;
  bool varying() const { return scalar == nullptr; }
};

class Builder {
 public:
  Builder(Function& kernel, unsigned lanes, unsigned registerLanes, bool acrossBlocks, const std::string& name)
      : K(kernel), M(*kernel.getParent()), C(kernel.getContext()), N(lanes), R(std::min(registerLanes, lanes)),
        acrossBlocks(acrossBlocks), B(C), name(name) {}

  Function* run() {
    checkSignature();
    planKernel(K, plan);
    div = analyseDivergence(plan, K, acrossBlocks);
    createFunction();
    try {
      emitSteps(plan.top);
      B.CreateRetVoid();
    } catch (...) {
      out->eraseFromParent();
      throw;
    }
    std::string errors;
    raw_string_ostream os(errors);
    if (verifyFunction(*out, &os)) {
      out->eraseFromParent();
      internalError("the lane-group function does not verify: " + os.str());
    }
    return out;
  }

 private:
  Function& K;
  Module& M;
  LLVMContext& C;
  unsigned N;
  unsigned R;  // lanes of one vector register
  bool acrossBlocks;  // lanes in consecutive blocks of a row (blockIdx.x varying)
  IRBuilder<> B;
  std::string name;
  Function* out = nullptr;
  Value* group = nullptr;
  Value* laneThreadX = nullptr;  // <N x i32>: threadIdx.x of each lane
  Value* laneBlockX = nullptr;   // <N x i32>: blockIdx.x of each lane, across blocks
  Value* groupX0 = nullptr, *groupBlockX0 = nullptr, *groupWidth = nullptr;  // the group record's
  Value* entryMask = nullptr;
  LanePlan plan;
  Divergence div;
  std::map<const Value*, Wide> values;
  // Integer values of the kernel whose lane l is base + l * stride in the
  // type's wrapping arithmetic (stride reduced to the type's bits), and the
  // loads and products they are recognised from.
  struct Affine {
    Value* base;
    uint64_t stride;
  };
  std::map<const Value*, Affine> affine;
  std::set<const Value*> threadXLoads, blockXLoads, blockWidthLoads, blockStarts;
  std::map<const BasicBlock*, Value*> blockMask;  // <N x i1>
  std::map<const BasicBlock*, Value*> blockCond;  // i1 when only uniform branches lead here
  std::map<std::pair<const BasicBlock*, const BasicBlock*>, Value*> edgeMask, edgeCond;
  Instruction* allocaPoint = nullptr;

  // What the lanes that left loops into an exit block bring to it: their mask,
  // the scalar condition when they left all together (else null), and its phis.
  struct Arrival {
    Value* mask = nullptr;
    Value* cond = nullptr;
    std::map<const PHINode*, Wide> phis;
  };
  std::map<const BasicBlock*, Arrival> arrivals;
  StoreGroups storeGroups;  // of the block being visited

  // ---- shape -------------------------------------------------------------

  void checkSignature() {
    if (!K.getReturnType()->isVoidTy()) refuse("the kernel returns a value");
    if (K.isVarArg()) refuse("the kernel takes variable arguments");
  }

  void createFunction() {
    std::vector<Type*> params{PointerType::getUnqual(C)};
    for (Type* t : K.getFunctionType()->params()) params.push_back(t);
    out = Function::Create(FunctionType::get(Type::getVoidTy(C), params, false), GlobalValue::InternalLinkage,
                           name, M);
    out->copyAttributesFrom(&K);
    out->setLinkage(GlobalValue::InternalLinkage);
    out->setAttributes(AttributeList::get(C, K.getAttributes().getFnAttrs(), K.getAttributes().getRetAttrs(), {}));
    group = out->getArg(0);
    group->setName("group");
    for (unsigned i = 0; i < K.arg_size(); ++i) {
      out->getArg(i + 1)->setName(K.getArg(i)->getName());
      values[K.getArg(i)].scalar = out->getArg(i + 1);
    }
    BasicBlock* entry = BasicBlock::Create(C, "entry", out);
    B.SetInsertPoint(entry);
    allocaPoint = B.CreateAlloca(B.getInt8Ty(), nullptr, "alloca.point");
    Value* x0 = groupX0 = coordinate(kThreadIdxOffset, "thread.x0");
    SmallVector<Constant*, 8> ids;
    for (unsigned i = 0; i < N; ++i) ids.push_back(B.getInt32(i));
    laneThreadX = B.CreateAdd(B.CreateVectorSplat(N, x0), ConstantVector::get(ids), "thread.x");
    Value* width = groupWidth = coordinate(kBlockDimOffset, "block.width");
    if (acrossBlocks) {
      // Lane l is thread i = x0 + l of the row of blocks from the group's block
      // on: thread i % width of block bx + i / width (the runtime runs these
      // groups only on blocks whose width is a power of two), on while i is
      // inside the blocks of the row the group record counts.
      Value* shift = B.CreateBinaryIntrinsic(Intrinsic::cttz, width, B.getTrue());
      Value* i = laneThreadX;
      laneThreadX = B.CreateAnd(i, B.CreateVectorSplat(N, B.CreateSub(width, B.getInt32(1))), "thread.x");
      groupBlockX0 = coordinate(kBlockIdxOffset, "block.x0");
      laneBlockX = B.CreateAdd(B.CreateVectorSplat(N, groupBlockX0),
                               B.CreateLShr(i, B.CreateVectorSplat(N, shift)), "block.x");
      Value* left = coordinate(kRowThreadsOffset, "row.threads");
      Value* inside = B.CreateSelect(B.CreateICmpULT(left, B.getInt32(N)), left, B.getInt32(N), "lanes.inside.count");
      entryMask = B.CreateICmpSLT(ConstantVector::get(ids), B.CreateVectorSplat(N, inside), "lanes.inside");
      return;
    }
    // x0 + l < width as l < min(width - x0, N) (0 when x0 >= width): one signed
    // compare of small numbers per register.
    Value* left = B.CreateSelect(B.CreateICmpULT(x0, width), B.CreateSub(width, x0), B.getInt32(0));
    Value* inside = B.CreateSelect(B.CreateICmpULT(left, B.getInt32(N)), left, B.getInt32(N), "lanes.inside.count");
    entryMask = B.CreateICmpSLT(ConstantVector::get(ids), B.CreateVectorSplat(N, inside), "lanes.inside");
  }

  // The address is stepped in i8 units, so offset is in bytes: the block's width is the i32 at
  // byte 24. The load goes to the current insert point.
  Value* coordinate(unsigned offset, const char* label) {
    return B.CreateLoad(B.getInt32Ty(), B.CreateConstInBoundsGEP1_32(B.getInt8Ty(), group, offset), label);
  }

  // ---- values ------------------------------------------------------------

  static unsigned elementsOf(Type* t) {
    if (auto* v = dyn_cast<FixedVectorType>(t)) return v->getNumElements();
    return 1;
  }
  static Type* elementType(Type* t) {
    if (auto* v = dyn_cast<FixedVectorType>(t)) return v->getElementType();
    return t;
  }
  void checkType(Type* t, const Value* v) {
    Type* e = elementType(t);
    if (t->isVoidTy()) return;
    if (isa<ScalableVectorType>(t) || !(e->isIntegerTy() || e->isFloatingPointTy() || e->isPointerTy()))
      refuse("it computes a value of a type the lane compiler does not handle: " + describe(v));
  }

  // Constants are entered on first use. An argument or instruction that is missing means the
  // emission order was broken. References returned here stay valid while more values are added,
  // because std::map does not move its nodes; visitStore holds two at once.
  const Wide& get(Value* v) {
    auto it = values.find(v);
    if (it != values.end()) return it->second;
    if (isa<Constant>(v)) {
      // The coordinates come from the group argument in the output, so the address of the kernel's
      // global has no use there. Plain loads of them are handled in visitCoordinateLoad before
      // get() sees the pointer.
      if (auto* g = dyn_cast<GlobalVariable>(v->stripPointerCasts()); g && isCoordinate(g))
        refuse("it uses " + g->getName().str() + " other than by loading its x, y or z");
      Wide w;
      w.scalar = v;
      return values[v] = w;
    }
    if (isa<Argument>(v) || isa<Instruction>(v)) internalError("a value is used before it is defined");
    refuse("it uses a value the lane compiler does not handle: " + describe(v));
  }

  // Element e of v as <N x T>, splatting a uniform value.
  Value* lane(Value* v, unsigned e) { return lane(get(v), e); }
  // For a uniform vector, element e is extracted and then splatted; for a uniform scalar, e is
  // ignored. The new instructions land at the current insert point, so a caller that feeds a phi
  // must call this while still in the incoming block.
  Value* lane(const Wide& w, unsigned e) {
    if (w.varying()) return w.lanes[e];
    Value* s = w.scalar;
    if (s->getType()->isVectorTy()) s = B.CreateExtractElement(s, B.getInt64(e));
    return B.CreateVectorSplat(N, s);
  }

  // Block operands are skipped because they have no Wide. A call's callee is a constant and so
  // counts as uniform.
  bool anyVarying(User& u) {
    for (Value* op : u.operands())
      if (!isa<BasicBlock>(op) && get(op).varying()) return true;
    return false;
  }

  void setUniform(Value* original, Value* scalar) { values[original].scalar = scalar; }
  void setVarying(Value* original, SmallVector<Value*, 4> lanes) {
    Wide w;
    w.lanes = std::move(lanes);
    values[original] = w;
  }

  // The instruction cloned with uniform operands.
  Value* cloneUniform(Instruction& I) {
    // A clone keeps the instruction's own flags. No operand may be varying here, since its scalar
    // would be null; callers test anyVarying first.
    Instruction* c = I.clone();
    for (unsigned i = 0; i < c->getNumOperands(); ++i)
      if (!isa<BasicBlock>(c->getOperand(i))) c->setOperand(i, get(c->getOperand(i)).scalar);
    B.Insert(c, I.getName());
    return c;
  }

  // ---- masks -------------------------------------------------------------

  Value* logicalAnd(Value* a, Value* b) { return B.CreateSelect(a, b, Constant::getNullValue(b->getType())); }
  Value* logicalOr(Value* a, Value* b) { return B.CreateSelect(a, Constant::getAllOnesValue(b->getType()), b); }
  Value* anyLane(Value* mask) {
    return B.CreateICmpNE(B.CreateBitCast(mask, B.getIntNTy(N)), B.getIntN(N, 0), "any.lane");
  }
  // The lanes that are on as bit l of an integer of type t (i64 for the
  // runtime's entries of 8 lanes and more, i32 for 4).
  Value* maskBits(Value* mask, Type* t) { return B.CreateZExt(B.CreateBitCast(mask, B.getIntNTy(N)), t); }

  void enterBlock(BasicBlock& bb) {
    joinBlock(bb);
    // Where split lanes come together again the block has its dominator's mask.
    const BasicBlock* dom = div.reconvergesWith(&bb);
    // Takes effect only if the join could not find a scalar condition by itself. If A splits its
    // lanes between B and C and both lead to D, D's edges have no condition, yet D holds exactly
    // A's lanes. Reusing A's pair lets uniform loads in D test a scalar again and not the mask.
    // The edges stay split, which visitPhi has to respect.
    if (!blockCond.at(&bb) && dom && blockCond.at(dom)) {
      blockMask[&bb] = blockMask.at(dom);
      blockCond[&bb] = blockCond.at(dom);
    }
  }

  void joinBlock(BasicBlock& bb) {
    // Must come before the edge walk: the edges into an exit block start inside the loop and
    // describe one iteration only, while the arrival covers all of them.
    if (auto a = arrivals.find(&bb); a != arrivals.end()) {
      blockMask[&bb] = a->second.mask;
      blockCond[&bb] = a->second.cond;
      return;
    }
    if (&bb == &K.getEntryBlock()) {
      blockMask[&bb] = entryMask;
      blockCond[&bb] = B.getTrue();
      return;
    }
    // The mask is the union of the incoming edge masks. The plan's order guarantees that reachable
    // predecessors are already emitted; loop headers, whose latch comes later, do not pass through
    // here. One edge without a condition is enough to leave the block without one.
    Value* mask = nullptr;
    Value* cond = nullptr;
    bool allUniform = true;
    for (BasicBlock* pred : predecessors(&bb)) {
      if (!blockMask.count(pred)) continue;  // unreachable predecessor
      Value* m = edgeMask.at({pred, &bb});
      mask = mask ? logicalOr(mask, m) : m;
      Value* c = edgeCond.at({pred, &bb});
      if (!c) allUniform = false;
      if (allUniform) cond = cond ? logicalOr(cond, c) : c;
    }
    blockMask[&bb] = mask;
    blockCond[&bb] = allUniform ? cond : nullptr;
  }

  // Records what each outgoing edge carries, for the joins, phis and loops that read it later. No
  // branch of the kernel is emitted here: control in the output comes from loops and from the
  // small guards around single operations.
  void leaveBlock(BasicBlock& bb) {
    Instruction* term = bb.getTerminator();
    Value* mask = blockMask.at(&bb);
    Value* cond = blockCond.at(&bb);
    if (auto* br = dyn_cast<BranchInst>(term)) {
      if (br->isUnconditional()) {
        edgeMask[{&bb, br->getSuccessor(0)}] = mask;
        edgeCond[{&bb, br->getSuccessor(0)}] = cond;
        return;
      }
      const Wide& c = get(br->getCondition());
      // With mask 1110 and condition 1010, the taken edge gets 1010 and the other 0100. A lane
      // outside the mask is on neither edge.
      Value* vc = c.varying() ? c.lanes[0] : B.CreateVectorSplat(N, c.scalar);
      Value* taken = logicalAnd(mask, vc);
      Value* notTaken = logicalAnd(mask, B.CreateNot(vc));
      // Both edges share one map key, so writing taken and then notTaken would keep just the
      // second half of the lanes. The whole mask goes along the edge instead.
      if (br->getSuccessor(0) == br->getSuccessor(1)) {
        edgeMask[{&bb, br->getSuccessor(0)}] = mask;
        edgeCond[{&bb, br->getSuccessor(0)}] = cond;
        return;
      }
      edgeMask[{&bb, br->getSuccessor(0)}] = taken;
      edgeMask[{&bb, br->getSuccessor(1)}] = notTaken;
      Value* ut = nullptr;
      Value* un = nullptr;
      // The edges get scalar conditions only if the lanes came together and the branch is the same
      // for all of them. Otherwise both stay null and the successors work from masks.
      if (cond && !c.varying()) {
        ut = logicalAnd(cond, c.scalar);
        un = logicalAnd(cond, B.CreateNot(c.scalar));
      }
      edgeCond[{&bb, br->getSuccessor(0)}] = ut;
      edgeCond[{&bb, br->getSuccessor(1)}] = un;
      return;
    }
    // Lanes that return are put on no edge, so they are missing from the masks of later blocks
    // without further work.
    if (isa<ReturnInst>(term) || isa<UnreachableInst>(term)) return;
    refuse(std::string("it ends a block with ") + term->getOpcodeName() + ", which the lane compiler does not handle");
  }

  // Runs `body` only when some lane reaches the current block (a uniform load or
  // store must not touch memory no thread would).  Returns what body returned,
  // or zero where it did not run.
  template <class F>
  Value* whenReached(const BasicBlock& bb, Type* resultType, F&& body) {
    // The entry block needs no test. Elsewhere the scalar condition is preferred, and without one
    // the mask is reduced with anyLane. A constant true condition, as in a loop's header, also
    // saves the branch.
    if (&bb == &K.getEntryBlock()) return body();
    Value* cond = blockCond.at(&bb);
    if (!cond) cond = anyLane(blockMask.at(&bb));
    if (auto* k = dyn_cast<ConstantInt>(cond); k && k->isOne()) return body();
    // Kept before the branch is made, because the phi below needs the block that skips the body as
    // its second predecessor.
    BasicBlock* from = B.GetInsertBlock();
    BasicBlock* then = BasicBlock::Create(C, "reached", out);
    BasicBlock* join = BasicBlock::Create(C, "reached.join", out);
    B.CreateCondBr(cond, then, join);
    B.SetInsertPoint(then);
    Value* result = body();
    // Read again after body(), which may have added blocks and moved the insert point.
    BasicBlock* thenEnd = B.GetInsertBlock();
    B.CreateBr(join);
    B.SetInsertPoint(join);
    if (resultType->isVoidTy()) return nullptr;
    PHINode* phi = B.CreatePHI(resultType, 2);
    phi->addIncoming(result, thenEnd);
    phi->addIncoming(Constant::getNullValue(resultType), from);
    return phi;
  }

  // ---- blocks and instructions ------------------------------------------

  void emitSteps(const std::vector<Step>& steps, size_t from = 0) {
    // emitLoop passes from = 1, since it has already visited the header itself with a mask taken
    // from its own phi. For all other blocks the mask is set by enterBlock first, as visitBlock
    // reads it.
    for (size_t i = from; i < steps.size(); ++i) {
      if (steps[i].loop) {
        emitLoop(*steps[i].loop);
        continue;
      }
      enterBlock(*steps[i].block);
      visitBlock(*steps[i].block);
    }
  }

  // The block's instructions and its branch, its mask set (a loop's header has
  // its phis made by the loop).
  void visitBlock(BasicBlock& bb) {
    if (div.reachedTogether(&bb) && !blockCond.at(&bb)) internalError("a block reached together has no condition");
    storeGroups = findStoreGroups(bb, M.getDataLayout(), [&](const Value* v) { return div.isVarying(v); });
    for (Instruction& I : bb) {
      if (I.isTerminator()) break;
      if (isa<PHINode>(I) && plan.loops.isLoopHeader(&bb)) continue;
      checkType(I.getType(), &I);
      visit(I, bb);
      if (!I.getType()->isVoidTy() && get(&I).varying() && !div.isVarying(&I))
        internalError("a value found uniform beforehand is varying: " + describe(&I));
    }
    leaveBlock(bb);
  }

  // ---- loops -------------------------------------------------------------

  // Phis of the output's loop header: one for a uniform value, one per element
  // for a varying one.
  Wide loopPhis(PHINode& original, bool varying, BasicBlock* from, const Wide& initial, const Twine& label) {
    // Each phi gets its first incoming value here and its second from closeLoopPhis, when the body
    // has been emitted. A varying initial value must already have one lane vector per element.
    Wide w;
    if (!varying) {
      PHINode* p = B.CreatePHI(original.getType(), 2, label);
      p->addIncoming(initial.scalar, from);
      w.scalar = p;
      return w;
    }
    for (unsigned e = 0; e < elementsOf(original.getType()); ++e) {
      PHINode* p = B.CreatePHI(FixedVectorType::get(elementType(original.getType()), N), 2, label);
      p->addIncoming(initial.lanes[e], from);
      w.lanes.push_back(p);
    }
    return w;
  }

  void closeLoopPhis(const Wide& phis, const Wide& next, BasicBlock* end) {
    if (!phis.varying()) {
      if (next.varying()) internalError("a loop carries a varying value found uniform beforehand");
      cast<PHINode>(phis.scalar)->addIncoming(next.scalar, end);
      return;
    }
    // A uniform next value is splatted by lane() at this point, so the builder must still stand in
    // end, before the branch back is created.
    for (unsigned e = 0; e < phis.lanes.size(); ++e) cast<PHINode>(phis.lanes[e])->addIncoming(lane(next, e), end);
  }

  // Records of an exit's phis start as poison because no lane has left yet. A lane's slot is
  // filled in the iteration it leaves, and lanes that did not take the exit have no use for
  // theirs.
  Wide poisonOf(PHINode& phi, bool varying) {
    Wide w;
    if (!varying) {
      w.scalar = PoisonValue::get(phi.getType());
      return w;
    }
    for (unsigned e = 0; e < elementsOf(phi.getType()); ++e)
      w.lanes.push_back(PoisonValue::get(FixedVectorType::get(elementType(phi.getType()), N)));
    return w;
  }

  // r where `taken` (a lane mask, or a scalar condition when all lanes take the
  // same way), else so far.
  Wide choose(Value* taken, const Wide& r, const Wide& soFar) {
    // Null arrives here when a uniform record is to be chosen by the condition of an edge on which
    // the lanes are split.
    if (!taken) internalError("a loop's exit is not taken uniformly");
    Wide w;
    if (!soFar.varying()) {
      // A scalar record can hold only one value for the group, so neither the new value nor the
      // choice may differ between lanes.
      if (r.varying() || taken->getType()->isVectorTy())
        internalError("a uniform value leaving a loop is not left uniformly");
      w.scalar = B.CreateSelect(taken, r.scalar, soFar.scalar);
      return w;
    }
    // A mask picks lane by lane: with taken 0100, the second lane gets r and the other three keep
    // what they had. A scalar condition replaces the whole vector or none of it.
    for (unsigned e = 0; e < soFar.lanes.size(); ++e) w.lanes.push_back(B.CreateSelect(taken, lane(r, e), soFar.lanes[e]));
    return w;
  }

  // Who arrives at exit block e in this iteration of the loop being emitted,
  // and with what: from a loop inside it, what that loop recorded; else the
  // edges into e, combined with the records so far.  The lanes of a uniform
  // loop leave all together: its records follow the scalar conditions.
  Arrival arrivingNow(BasicBlock& e, const std::map<const PHINode*, Wide>& soFar, bool uniform) {
    Arrival now;
    // The condition is used where it must be (a uniform record) or may be (a uniform loop, whose
    // lanes leave together). Other records go by the mask.
    auto byCond = [&](const Wide& record) { return uniform || !record.varying(); };
    // An inner loop has already gathered its own iterations, so its totals count as one event in
    // this iteration. If no lane entered it this time, its mask is empty and the records stay as
    // they are.
    if (auto a = arrivals.find(&e); a != arrivals.end()) {
      now.mask = a->second.mask;
      now.cond = a->second.cond;
      for (auto& [phi, record] : soFar)
        now.phis[phi] = choose(byCond(record) ? now.cond : now.mask, a->second.phis.at(phi), record);
      return now;
    }
    bool together = true;
    for (BasicBlock* pred : predecessors(&e)) {
      if (!blockMask.count(pred)) continue;  // unreachable predecessor
      Value* m = edgeMask.at({pred, &e});
      Value* c = edgeCond.at({pred, &e});
      now.mask = now.mask ? logicalOr(now.mask, m) : m;
      // One split edge makes the exit as a whole split, so the condition built so far is thrown
      // away after the loop.
      together = together && c;
      if (together) now.cond = now.cond ? logicalOr(now.cond, c) : c;
    }
    if (!together) now.cond = nullptr;
    for (auto& [phi, record] : soFar) {
      // Starts from what earlier iterations recorded and lets each edge override it for its own
      // lanes. A lane takes at most one edge into e per iteration, so the order of the
      // predecessors does not matter.
      Wide r = record;
      for (BasicBlock* pred : predecessors(&e)) {
        if (!blockMask.count(pred)) continue;
        Value* taken = byCond(record) ? edgeCond.at({pred, &e}) : edgeMask.at({pred, &e});
        r = choose(taken, get(const_cast<PHINode*>(phi)->getIncomingValueForBlock(pred)), r);
      }
      now.phis[phi] = r;
    }
    return now;
  }

  // The output has three blocks: top holds the phis and the test, body runs one iteration and
  // branches back to top, and after receives control when the test fails. The header is visited
  // with its mask from the phis, the remaining steps follow, then arrivingNow works out who left.
  // Loop phis are made first with their entry values and closed at the end, since the body uses
  // them before their next values exist.
  void emitLoop(Loop& L) {
    BasicBlock* header = L.getHeader();
    BasicBlock* pre = L.getLoopPreheader();
    BasicBlock* latch = L.getLoopLatch();
    const bool uniform = div.uniformLoop(&L);
    // The preheader is a step of the surrounding region and comes before the loop in the plan, so
    // its edge is already recorded.
    Value* maskIn = edgeMask.at({pre, header});
    Value* condIn = edgeCond.at({pre, header});
    Type* maskType = maskIn->getType();

    // Computed where the loop is entered.
    Value* goIn = uniform ? (condIn ? condIn : anyLane(maskIn)) : nullptr;
    std::vector<std::pair<PHINode*, Wide>> initial;
    for (PHINode& phi : header->phis()) {
      checkType(phi.getType(), &phi);
      Value* in = phi.getIncomingValueForBlock(pre);
      Wide w;
      if (div.isVarying(&phi)) {
        // Splats for varying phis are emitted here, ahead of the branch to top, because the phis
        // take them as coming from this block.
        for (unsigned e = 0; e < elementsOf(phi.getType()); ++e) w.lanes.push_back(lane(in, e));
      } else {
        if (get(in).varying()) internalError("a loop is entered with a varying value found uniform beforehand");
        w.scalar = get(in).scalar;
      }
      initial.emplace_back(&phi, w);
    }
    // Not necessarily the block that the preheader began in: a guarded load or a divide may have
    // split it. The phis need the block that really branches to top.
    BasicBlock* from = B.GetInsertBlock();
    BasicBlock* top = BasicBlock::Create(C, header->getName() + ".lanes", out);
    BasicBlock* body = BasicBlock::Create(C, header->getName() + ".body", out);
    BasicBlock* after = BasicBlock::Create(C, header->getName() + ".left", out);
    B.CreateBr(top);
    B.SetInsertPoint(top);

    // The lanes still inside: for a uniform loop those that entered, while its
    // scalar condition holds.
    PHINode* lanesInside = nullptr;
    PHINode* goOn = nullptr;
    // In a uniform loop the lanes that entered stay together until the end, so their mask is
    // constant and the scalar goOn is the only loop state needed for control.
    Value* active = maskIn;
    if (uniform) {
      goOn = B.CreatePHI(B.getInt1Ty(), 2, "loop.go");
      goOn->addIncoming(goIn, from);
    } else {
      lanesInside = B.CreatePHI(maskType, 2, "loop.lanes");
      lanesInside->addIncoming(maskIn, from);
      active = lanesInside;
    }
    std::vector<std::pair<PHINode*, Wide>> carried;
    for (auto& [phi, w] : initial) {
      Wide p = loopPhis(*phi, w.varying(), from, w, phi->getName());
      // Registered before the body is emitted, so that uses inside the loop find the phi and not
      // an undefined value.
      values[phi] = p;
      carried.emplace_back(phi, p);
    }

    // Per exit block: the lanes that left into it so far (varying loops) or
    // whether they did (uniform loops: then all that entered), and what its
    // phis recorded for them.
    struct Exit {
      BasicBlock* block;
      PHINode* left;
      PHINode* taken;
      std::map<const PHINode*, Wide> records;
    };
    SmallVector<BasicBlock*, 4> exitBlocks;
    L.getUniqueExitBlocks(exitBlocks);
    std::vector<Exit> exits;
    for (BasicBlock* e : exitBlocks) {
      Exit x{e, nullptr, nullptr, {}};
      if (uniform) {
        // Set in the iteration the exit is taken and kept afterwards. A uniform loop needs one bit
        // per exit where a varying loop keeps a lane mask.
        x.taken = B.CreatePHI(B.getInt1Ty(), 2, e->getName() + ".taken");
        x.taken->addIncoming(B.getFalse(), from);
      } else {
        x.left = B.CreatePHI(maskType, 2, e->getName() + ".lanes");
        x.left->addIncoming(Constant::getNullValue(maskType), from);
      }
      for (PHINode& phi : e->phis()) {
        checkType(phi.getType(), &phi);
        bool varying = div.isVarying(&phi);
        x.records[&phi] = loopPhis(phi, varying, from, poisonOf(phi, varying), phi.getName());
      }
      exits.push_back(std::move(x));
    }
    // The test stands at the top, so a loop that no lane enters runs its body zero times. It is
    // emitted after all the phis because anyLane adds instructions, and phis must come first in a
    // block.
    B.CreateCondBr(uniform ? static_cast<Value*>(goOn) : anyLane(active), body, after);

    B.SetInsertPoint(body);
    // Set directly and not through enterBlock: the header's lanes come from the phi, and the latch
    // edge that a join would read has not been recorded yet.
    blockMask[header] = active;
    blockCond[header] = B.getTrue();  // the loop runs only while some lane is inside
    visitBlock(*header);
    emitSteps(plan.body.at(&L), 1);

    // The iteration's end: who goes round again, who left, and what they took.
    Value* again = edgeMask.at({latch, header});
    Value* againCond = edgeCond.at({latch, header});
    if (uniform && !againCond) internalError("a uniform loop's back edge is not taken uniformly");
    std::vector<Arrival> now;
    // Computed for all exits before the phis are closed, since this emits selects that must
    // precede the branch back to top.
    for (Exit& x : exits) now.push_back(arrivingNow(*x.block, x.records, uniform));
    std::vector<Value*> nextLeft, nextTaken;
    for (size_t i = 0; i < exits.size(); ++i) {
      if (uniform) {
        if (!now[i].cond) internalError("a uniform loop's exit is not taken uniformly");
        nextTaken.push_back(logicalOr(exits[i].taken, now[i].cond));
      } else {
        // The mask of lanes that left only grows. With 1111 inside and the third lane leaving,
        // this exit gets 0010 and 1101 goes round again.
        nextLeft.push_back(logicalOr(exits[i].left, now[i].mask));
      }
    }
    std::vector<Wide> nextCarried;
    // These are copies, taken while the header's phis still stand for the current iteration. If
    // the kernel swaps a and b, a's next value is b's phi, and the phis change together at the
    // top.
    for (auto& [phi, p] : carried) nextCarried.push_back(get(phi->getIncomingValueForBlock(latch)));
    // The body may have grown into several blocks through guards, divides and inner loops; this is
    // the one that branches back.
    BasicBlock* end = B.GetInsertBlock();
    for (size_t i = 0; i < carried.size(); ++i) closeLoopPhis(carried[i].second, nextCarried[i], end);
    for (size_t i = 0; i < exits.size(); ++i) {
      if (uniform) exits[i].taken->addIncoming(nextTaken[i], end);
      else exits[i].left->addIncoming(nextLeft[i], end);
      for (auto& [phi, record] : exits[i].records) closeLoopPhis(record, now[i].phis.at(phi), end);
    }
    if (uniform) goOn->addIncoming(againCond, end);
    else lanesInside->addIncoming(again, end);
    B.CreateBr(top);

    B.SetInsertPoint(after);
    for (Exit& x : exits) {
      Arrival a;
      // In a uniform loop all lanes that entered leave by the same exit, so the exit gets the
      // whole entry mask or nothing.
      a.mask = uniform ? B.CreateSelect(x.taken, maskIn, Constant::getNullValue(maskType)) : x.left;
      // If the loop was entered by split lanes, condIn is null and so is the exit's condition; the
      // exit block then relies on its mask, or on its dominator's through enterBlock.
      if (uniform && condIn) a.cond = logicalAnd(condIn, x.taken);
      // The records are phis of top, which dominates after, so they hold the totals seen when the
      // test failed.
      a.phis = x.records;
      arrivals[x.block] = a;
    }
  }

  // Each handler for an instruction with a result has to enter it in values, because visitBlock
  // looks it up right afterwards. New instruction kinds are added here and, if they can vary by
  // themselves, in the divergence analysis as well.
  void visit(Instruction& I, BasicBlock& bb) {
    if (auto* phi = dyn_cast<PHINode>(&I)) return visitPhi(*phi, bb);
    if (auto* call = dyn_cast<CallInst>(&I)) return visitCall(*call, bb);
    if (auto* load = dyn_cast<LoadInst>(&I)) return visitLoad(*load, bb);
    if (auto* store = dyn_cast<StoreInst>(&I)) return visitStore(*store, bb);
    if (isa<AllocaInst>(I)) refuse("it keeps a local variable in memory (" + describe(&I) + ")");
    if (isa<BinaryOperator>(I) || isa<UnaryOperator>(I) || isa<CastInst>(I) || isa<CmpInst>(I) ||
        isa<SelectInst>(I) || isa<FreezeInst>(I))
      return visitElementwise(I, bb);
    if (auto* gep = dyn_cast<GetElementPtrInst>(&I)) return visitGep(*gep);
    if (auto* ex = dyn_cast<ExtractElementInst>(&I)) return visitExtract(*ex);
    if (auto* in = dyn_cast<InsertElementInst>(&I)) return visitInsert(*in);
    if (auto* sh = dyn_cast<ShuffleVectorInst>(&I)) return visitShuffle(*sh);
    refuse(std::string("it uses the instruction '") + I.getOpcodeName() + "', which the lane compiler does not handle");
  }

  bool mayTrap(Instruction& I) {
    switch (I.getOpcode()) {
      case Instruction::UDiv:
      case Instruction::SDiv:
      case Instruction::URem:
      case Instruction::SRem:
        return true;
      default:
        return false;
    }
  }

  // A constant divisor no lane can trap on (not zero; for a signed divide, not -1).
  static bool safeDivisor(Instruction& I) {
    // A signed divide by -1 overflows for the smallest integer, so it is excluded next to zero.
    // Division by 7 passes and needs no guard; a divisor that is not a ConstantInt takes the
    // guarded path.
    auto* d = dyn_cast<ConstantInt>(I.getOperand(1));
    if (!d || d->isZero()) return false;
    bool isSigned = I.getOpcode() == Instruction::SDiv || I.getOpcode() == Instruction::SRem;
    return !(isSigned && d->isMinusOne());
  }

  void visitElementwise(Instruction& I, BasicBlock& bb) {
    if (!anyVarying(I)) {
      if (mayTrap(I) && !safeDivisor(I) && &bb != &K.getEntryBlock()) {
        // A divide no lane reaches must not trap: its divisor becomes 1 there.
        Value* cond = blockCond.at(&bb);
        if (!cond) cond = anyLane(blockMask.at(&bb));
        Value* d = get(I.getOperand(1)).scalar;
        Value* safe = B.CreateSelect(cond, d, ConstantInt::get(d->getType(), 1));
        Value* r = B.CreateBinOp(static_cast<Instruction::BinaryOps>(I.getOpcode()), get(I.getOperand(0)).scalar, safe,
                                 I.getName());
        return setUniform(&I, r);
      }
      return setUniform(&I, cloneUniform(I));
    }
    if (std::optional<Affine> a = affineOf(I)) {
      Type* t = I.getType();
      SmallVector<Constant*, 64> steps;
      for (unsigned l = 0; l < N; ++l) steps.push_back(ConstantInt::get(t, uint64_t(l) * a->stride));
      affine[&I] = *a;
      return setVarying(&I, {B.CreateAdd(B.CreateVectorSplat(N, a->base), ConstantVector::get(steps), I.getName())});
    }
    if (acrossBlocks && I.getOpcode() == Instruction::Mul &&
        ((blockXLoads.count(I.getOperand(0)) && blockWidthLoads.count(I.getOperand(1))) ||
         (blockXLoads.count(I.getOperand(1)) && blockWidthLoads.count(I.getOperand(0)))))
      blockStarts.insert(&I);
    unsigned elements = elementsOf(I.getType());
    if (auto* sel = dyn_cast<SelectInst>(&I); sel && !sel->getCondition()->getType()->isVectorTy())
      elements = elementsOf(I.getType());
    SmallVector<Value*, 4> result;
    for (unsigned e = 0; e < elements; ++e) {
      Value* r = nullptr;
      auto op = [&](unsigned i) {
        Value* v = I.getOperand(i);
        return lane(v, elementsOf(v->getType()) == 1 ? 0 : e);
      };
      if (auto* bin = dyn_cast<BinaryOperator>(&I)) {
        if (bin->getOpcode() == Instruction::FDiv && I.getType()->isFloatTy() && !get(I.getOperand(1)).varying()) {
          result.push_back(divideByUniform(*bin, op(0), get(I.getOperand(1)).scalar));
          continue;
        }
        Value* divisor = nullptr;
        if (mayTrap(I) && !safeDivisor(I)) {  // lanes outside the mask divide by 1
          divisor = B.CreateSelect(blockMask.at(&bb), op(1), ConstantInt::get(op(1)->getType(), 1));
        }
        r = B.CreateBinOp(bin->getOpcode(), op(0), divisor ? divisor : op(1));
        if (auto* ri = dyn_cast<Instruction>(r); ri && isa<FPMathOperator>(ri)) ri->copyFastMathFlags(&I);
      } else if (auto* un = dyn_cast<UnaryOperator>(&I)) {
        r = B.CreateUnOp(un->getOpcode(), op(0));
      } else if (auto* cast = dyn_cast<CastInst>(&I)) {
        if (elementsOf(cast->getSrcTy()) != elementsOf(cast->getDestTy()))
          refuse("it reinterprets a vector's elements: " + describe(&I));
        r = B.CreateCast(cast->getOpcode(), op(0), FixedVectorType::get(elementType(I.getType()), N));
      } else if (auto* cmp = dyn_cast<CmpInst>(&I)) {
        r = cmp->isFPPredicate() ? B.CreateFCmp(cmp->getPredicate(), op(0), op(1))
                                 : B.CreateICmp(cmp->getPredicate(), op(0), op(1));
      } else if (isa<SelectInst>(&I)) {
        r = B.CreateSelect(op(0), op(1), op(2));
      } else {
        r = B.CreateFreeze(op(0));
      }
      result.push_back(r);
    }
    setVarying(&I, result);
  }

  // A varying integer I as base + l * stride, when its operands make it one:
  // sums and differences of such values and uniform ones, products with and
  // shifts by constants, and, across blocks, blockIdx.x * blockDim.x +
  // threadIdx.x (thread i = x0 + l of the row is thread i & (w - 1) of block
  // bx0 + (i >> log2 w), so the sum is bx0 * w + x0 + l, wrapping alike).
  // Emitted so, the lanes cost one add instead of the operands' vectors, and a
  // surface write whose byte offsets step by a texel needs no test of them.
  std::optional<Affine> affineOf(Instruction& I) {
    auto* bin = dyn_cast<BinaryOperator>(&I);
    auto* t = dyn_cast<IntegerType>(I.getType());
    if (!bin || !t || t->getBitWidth() > 64) return std::nullopt;
    const uint64_t bits = t->getBitWidth() == 64 ? ~uint64_t(0) : (uint64_t(1) << t->getBitWidth()) - 1;
    Value* a = I.getOperand(0), *b = I.getOperand(1);
    auto known = [&](Value* v) -> std::optional<Affine> {
      if (auto it = affine.find(v); it != affine.end()) return it->second;
      if (!get(v).varying()) return Affine{get(v).scalar, 0};
      return std::nullopt;
    };
    auto made = [&](Value* base, uint64_t stride) { return std::optional<Affine>(Affine{base, stride & bits}); };
    auto* constant = dyn_cast<ConstantInt>(b);
    std::optional<Affine> p = known(a), q = known(b);
    switch (bin->getOpcode()) {
      case Instruction::Add:
        if (acrossBlocks && ((blockStarts.count(a) && threadXLoads.count(b)) ||
                             (blockStarts.count(b) && threadXLoads.count(a))))
          return made(B.CreateAdd(B.CreateMul(groupBlockX0, groupWidth), groupX0), 1);
        if (p && q) return made(B.CreateAdd(p->base, q->base), p->stride + q->stride);
        return std::nullopt;
      case Instruction::Sub:
        if (p && q) return made(B.CreateSub(p->base, q->base), p->stride - q->stride);
        return std::nullopt;
      case Instruction::Mul:
        if (!constant && isa<ConstantInt>(a)) {
          constant = cast<ConstantInt>(a);
          p = q;
        }
        if (p && constant) return made(B.CreateMul(p->base, constant), p->stride * constant->getZExtValue());
        return std::nullopt;
      case Instruction::Shl:
        if (p && constant && constant->getZExtValue() < t->getBitWidth())
          return made(B.CreateShl(p->base, constant), p->stride << constant->getZExtValue());
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  // x / d for a uniform float d.  When d is a power of two whose reciprocal is
  // a normal float (|d| in [2^-126, 2^126]), x / d and x * (1 / d) are the same
  // exact value for every x, so they round, overflow, underflow, flush and give
  // NaNs alike: then the lanes multiply.  Any other d divides.  One scalar test
  // picks a block; the divide does not run where the multiply is taken.
  Value* divideByUniform(BinaryOperator& I, Value* x, Value* d) {
    Type* i32 = B.getInt32Ty();
    Value* bits = B.CreateBitCast(d, i32, "divisor.bits");
    Value* exponent = B.CreateAnd(bits, B.getInt32(0x7F800000u));
    Value* mantissaZero = B.CreateICmpEQ(B.CreateAnd(bits, B.getInt32(0x007FFFFFu)), B.getInt32(0));
    // One unsigned compare checks both ends. Exponent fields 1 to 253 become 0 to 252 and pass;
    // field 0 (zero and denormals) wraps to a huge number and fails, as do 254 and 255.
    Value* inRange = B.CreateICmpULE(B.CreateSub(exponent, B.getInt32(1u << 23)), B.getInt32(252u << 23));
    Value* exact = B.CreateAnd(mantissaZero, inRange, "reciprocal.exact");
    // The reciprocal is made from bits, without a divide. For d = 8 the exponent field is 130, 254
    // - 130 = 124, and 2^(124 - 127) is 0.125. The sign bit is copied, so -8 gives -0.125. Fields
    // 1 and 253 map to each other, which keeps the result normal.
    Value* reciprocal = B.CreateBitCast(
        B.CreateOr(B.CreateSub(B.getInt32(254u << 23), exponent), B.CreateAnd(bits, B.getInt32(0x80000000u))),
        B.getFloatTy(), "reciprocal");
    BasicBlock* multiply = BasicBlock::Create(C, "divide.by.reciprocal", out);
    BasicBlock* divide = BasicBlock::Create(C, "divide", out);
    BasicBlock* join = BasicBlock::Create(C, "divide.join", out);
    // The builder ends up in join, a different block from where it started. Code that needs the
    // current block afterwards must ask for it again, as emitLoop and whenReached do.
    B.CreateCondBr(exact, multiply, divide);
    B.SetInsertPoint(multiply);
    Value* product = B.CreateFMul(x, B.CreateVectorSplat(N, reciprocal));
    B.CreateBr(join);
    B.SetInsertPoint(divide);
    Value* quotient = B.CreateFDiv(x, B.CreateVectorSplat(N, d));
    B.CreateBr(join);
    for (Value* r : {product, quotient}) cast<Instruction>(r)->copyFastMathFlags(&I);
    B.SetInsertPoint(join);
    PHINode* phi = B.CreatePHI(x->getType(), 2, I.getName());
    phi->addIncoming(product, multiply);
    phi->addIncoming(quotient, divide);
    return phi;
  }

  void visitGep(GetElementPtrInst& gep) {
    if (!anyVarying(gep)) return setUniform(&gep, cloneUniform(gep));
    if (gep.getType()->isVectorTy()) refuse("it computes a vector of addresses: " + describe(&gep));
    // Uniform indices stay scalar (struct field numbers must), varying ones are vectors.
    Value* base = get(gep.getPointerOperand()).varying() ? lane(gep.getPointerOperand(), 0)
                                                          : get(gep.getPointerOperand()).scalar;
    SmallVector<Value*, 4> indices;
    for (Value* idx : gep.indices()) indices.push_back(get(idx).varying() ? lane(idx, 0) : get(idx).scalar);
    Value* r = B.CreateGEP(gep.getSourceElementType(), base, indices, gep.getName());
    if (!r->getType()->isVectorTy()) r = B.CreateVectorSplat(N, r);
    setVarying(&gep, {r});
  }

  void visitExtract(ExtractElementInst& ex) {
    if (!anyVarying(ex)) return setUniform(&ex, cloneUniform(ex));
    auto* index = dyn_cast<ConstantInt>(ex.getIndexOperand());
    if (!index) refuse("it picks a vector element by a computed index: " + describe(&ex));
    // Elements are separate lane vectors already, so the constant index just picks one and no
    // shuffle is needed.
    setVarying(&ex, {lane(ex.getVectorOperand(), static_cast<unsigned>(index->getZExtValue()))});
  }

  void visitInsert(InsertElementInst& in) {
    if (!anyVarying(in)) return setUniform(&in, cloneUniform(in));
    auto* index = dyn_cast<ConstantInt>(in.getOperand(2));
    if (!index) refuse("it sets a vector element by a computed index: " + describe(&in));
    SmallVector<Value*, 4> result;
    // Only the element named by the index is replaced; the others are taken over from the source
    // vector. Inserting x at index 2 of a float4 keeps elements 0, 1 and 3.
    for (unsigned e = 0; e < elementsOf(in.getType()); ++e)
      result.push_back(e == index->getZExtValue() ? lane(in.getOperand(1), 0) : lane(in.getOperand(0), e));
    setVarying(&in, result);
  }

  void visitShuffle(ShuffleVectorInst& sh) {
    if (!anyVarying(sh)) return setUniform(&sh, cloneUniform(sh));
    unsigned inputs = elementsOf(sh.getOperand(0)->getType());
    SmallVector<Value*, 4> result;
    // The mask numbers the elements of both inputs in a row. With two float4 inputs, 5 means
    // element 1 of the second. The mask's length sets the result's element count, and a negative
    // entry leaves that element undefined.
    for (int m : sh.getShuffleMask()) {
      if (m < 0) {
        result.push_back(PoisonValue::get(FixedVectorType::get(elementType(sh.getType()), N)));
        continue;
      }
      unsigned u = static_cast<unsigned>(m);
      result.push_back(u < inputs ? lane(sh.getOperand(0), u) : lane(sh.getOperand(1), u - inputs));
    }
    setVarying(&sh, result);
  }

  void visitPhi(PHINode& phi, BasicBlock& bb) {
    // At a loop's exit the values were chosen in the iterations in which the lanes left. The
    // loop's values at the end of its last iteration would be wrong for lanes that left earlier.
    if (auto a = arrivals.find(&bb); a != arrivals.end()) {
      values[&phi] = a->second.phis.at(&phi);
      return;
    }
    bool uniform = blockCond.at(&bb) != nullptr;
    for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i) {
      if (!blockMask.count(phi.getIncomingBlock(i))) continue;
      // A condition on the block is not enough. A reconverged block has its dominator's condition
      // although its edges are split, and then two uniform inputs still give a varying result.
      if (get(phi.getIncomingValue(i)).varying() || !edgeCond.at({phi.getIncomingBlock(i), &bb})) uniform = false;
    }
    if (uniform) {
      Value* r = nullptr;
      for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i) {
        if (!blockMask.count(phi.getIncomingBlock(i))) continue;
        Value* v = get(phi.getIncomingValue(i)).scalar;
        // The first reachable input needs no select. If none of the later edges was taken, the
        // lanes came along the first one, or the block was not reached and the value does not
        // matter.
        r = r ? B.CreateSelect(edgeCond.at({phi.getIncomingBlock(i), &bb}), v, r) : v;
      }
      return setUniform(&phi, r ? r : PoisonValue::get(phi.getType()));
    }
    SmallVector<Value*, 4> result(elementsOf(phi.getType()), nullptr);
    for (unsigned i = 0; i < phi.getNumIncomingValues(); ++i) {
      if (!blockMask.count(phi.getIncomingBlock(i))) continue;
      // The same scheme lane by lane. With inputs a, b and b's edge mask 0011, the first two lanes
      // get a and the last two get b.
      Value* m = edgeMask.at({phi.getIncomingBlock(i), &bb});
      for (unsigned e = 0; e < result.size(); ++e) {
        Value* v = lane(phi.getIncomingValue(i), e);
        result[e] = result[e] ? B.CreateSelect(m, v, result[e]) : v;
      }
    }
    for (auto& r : result)
      if (!r) r = PoisonValue::get(FixedVectorType::get(elementType(phi.getType()), N));
    setVarying(&phi, result);
  }

  // ---- memory ------------------------------------------------------------

  bool isCoordinate(const GlobalVariable* g) {
    StringRef n = g->getName();
    return n == "threadIdx" || n == "blockIdx" || n == "blockDim" || n == "gridDim";
  }

  // A load of threadIdx/blockIdx/blockDim/gridDim .x, .y or .z, or null.
  bool visitCoordinateLoad(LoadInst& load) {
    APInt offset(M.getDataLayout().getIndexTypeSizeInBits(load.getPointerOperandType()), 0);
    const Value* base = load.getPointerOperand()->stripAndAccumulateConstantOffsets(M.getDataLayout(), offset, true);
    auto* g = dyn_cast<GlobalVariable>(base);
    if (!g || !isCoordinate(g)) return false;
    uint64_t at = offset.getZExtValue();
    if (!load.getType()->isIntegerTy(32) || at % 4 != 0 || at > 8)
      refuse("it reads " + g->getName().str() + " other than as its x, y or z: " + describe(&load));
    StringRef n = g->getName();
    unsigned field = n == "threadIdx" ? kThreadIdxOffset
                   : n == "blockIdx"  ? kBlockIdxOffset
                   : n == "blockDim"  ? kBlockDimOffset
                                      : kGridDimOffset;
    if (field == kThreadIdxOffset && at == 0) {
      setVarying(&load, {laneThreadX});
      threadXLoads.insert(&load);
      if (!acrossBlocks) affine[&load] = {groupX0, 1};
      return true;
    }
    if (field == kBlockIdxOffset && at == 0 && acrossBlocks) {
      setVarying(&load, {laneBlockX});
      blockXLoads.insert(&load);
      return true;
    }
    if (field == kBlockDimOffset && at == 0) blockWidthLoads.insert(&load);
    IRBuilderBase::InsertPointGuard guard(B);
    B.SetInsertPoint(allocaPoint);
    setUniform(&load, coordinate(field + static_cast<unsigned>(at), load.getName().str().c_str()));
    return true;
  }

  void visitLoad(LoadInst& load, BasicBlock& bb) {
    if (load.isVolatile() || !load.isSimple()) refuse("it makes a volatile or atomic load: " + describe(&load));
    if (visitCoordinateLoad(load)) return;
    const Wide& address = get(load.getPointerOperand());
    if (!address.varying()) {
      Value* p = address.scalar;
      Type* t = load.getType();
      Align a = load.getAlign();
      // One scalar load serves all lanes. It is skipped when no lane reaches the block, since the
      // address may be invalid then, and the result is zero in that case.
      return setUniform(&load, whenReached(bb, t, [&]() -> Value* { return B.CreateAlignedLoad(t, p, a); }));
    }
    if (load.getType()->isVectorTy()) refuse("it loads a vector from a per-thread address: " + describe(&load));
    Type* wide = FixedVectorType::get(load.getType(), N);
    // Lanes outside the mask touch no memory and receive zero, so a bad address in such a lane
    // does no harm.
    setVarying(&load, {B.CreateMaskedGather(wide, address.lanes[0], load.getAlign(), blockMask.at(&bb),
                                            Constant::getNullValue(wide))});
  }

  void visitStore(StoreInst& store, BasicBlock& bb) {
    if (store.isVolatile() || !store.isSimple()) refuse("it makes a volatile or atomic store: " + describe(&store));
    const Wide& address = get(store.getPointerOperand());
    const Wide& value = get(store.getValueOperand());
    if (!address.varying()) {
      if (value.varying()) refuse("its threads store different values to one address: " + describe(&store));
      Value* p = address.scalar;
      Value* v = value.scalar;
      Align a = store.getAlign();
      whenReached(bb, B.getVoidTy(), [&]() -> Value* {
        B.CreateAlignedStore(v, p, a);
        return nullptr;
      });
      return;
    }
    if (store.getValueOperand()->getType()->isVectorTy())
      refuse("it stores a vector to a per-thread address: " + describe(&store));
    if (storeGroups.deferred.count(&store)) return;  // made with its group's last store
    if (auto g = storeGroups.byLastStore.find(&store); g != storeGroups.byLastStore.end())
      return storeGroup(g->second, blockMask.at(&bb));
    scatter(store, blockMask.at(&bb));
  }

  void scatter(StoreInst& store, Value* mask) {
    B.CreateMaskedScatter(lane(store.getValueOperand(), 0), get(store.getPointerOperand()).lanes[0], store.getAlign(),
                          mask);
  }

  // A store group (store_groups.h): when the lanes that are on have addresses
  // lane 0's + l * k * e, the k value vectors interleave into one vector of
  // k * N elements stored whole (masked where lanes are off); otherwise each
  // store scatters lane by lane, in the kernel's order.
  void storeGroup(const StoreGroup& g, Value* mask) {
    const unsigned k = static_cast<unsigned>(g.byOffset.size());
    Type* intPtr = M.getDataLayout().getIntPtrType(C);
    Value* addresses = B.CreateFreeze(get(g.byOffset[0]->getPointerOperand()).lanes[0], "group.addresses");
    Value* side = sideBySide(B.CreatePtrToInt(addresses, FixedVectorType::get(intPtr, N)), k * g.elementBytes, mask);
    BasicBlock* whole = BasicBlock::Create(C, "group.whole", out);
    BasicBlock* each = BasicBlock::Create(C, "group.each", out);
    BasicBlock* join = BasicBlock::Create(C, "group.join", out);
    B.CreateCondBr(side, whole, each);

    B.SetInsertPoint(whole);
    Align align = g.byOffset[0]->getAlign();
    SmallVector<Value*, 4> parts;
    for (StoreInst* s : g.byOffset) {
      align = std::min(align, s->getAlign());
      parts.push_back(lane(s->getValueOperand(), 0));
    }
    storeInterleaved(parts, B.CreateExtractElement(addresses, B.getInt64(0)), align, mask);
    B.CreateBr(join);

    B.SetInsertPoint(each);
    std::vector<StoreInst*> inOrder(g.byOffset.begin(), g.byOffset.end());
    std::sort(inOrder.begin(), inOrder.end(), [](StoreInst* a, StoreInst* b) { return a->comesBefore(b); });
    for (StoreInst* s : inOrder) scatter(*s, mask);
    B.CreateBr(join);
    B.SetInsertPoint(join);
  }

  // Element l * k + j of the result is lane l of parts[j] (vectors of n lanes).
  Value* interleave(SmallVector<Value*, 4> parts, unsigned n) {
    const unsigned k = static_cast<unsigned>(parts.size());
    if (k == 1) return parts[0];
    while (parts.size() & (parts.size() - 1)) parts.push_back(PoisonValue::get(parts[0]->getType()));
    while (parts.size() > 1) {  // concatenated pairwise: parts[j]'s lanes at j * N
      SmallVector<Value*, 4> joined;
      const unsigned width = cast<FixedVectorType>(parts[0]->getType())->getNumElements();
      SmallVector<int, 128> both;
      for (unsigned i = 0; i < 2 * width; ++i) both.push_back(static_cast<int>(i));
      for (size_t i = 0; i < parts.size(); i += 2) joined.push_back(B.CreateShuffleVector(parts[i], parts[i + 1], both));
      parts = joined;
    }
    SmallVector<int, 128> order;
    for (unsigned l = 0; l < n; ++l)
      for (unsigned j = 0; j < k; ++j) order.push_back(static_cast<int>(j * n + l));
    return B.CreateShuffleVector(parts[0], order, "interleaved");
  }

  Value* allOn(Value* mask) {
    return B.CreateICmpEQ(B.CreateBitCast(mask, B.getIntNTy(N)), Constant::getAllOnesValue(B.getIntNTy(N)), "all.on");
  }

  // Whether, for every lane that is on, lane l of v is lane 0's plus l * step.
  Value* sideBySide(Value* v, uint64_t step, Value* mask) {
    Type* t = cast<VectorType>(v->getType())->getElementType();
    Value* first = B.CreateExtractElement(v, B.getInt64(0));
    SmallVector<Constant*, 32> steps;
    for (unsigned l = 0; l < N; ++l) steps.push_back(ConstantInt::get(t, uint64_t(l) * step));
    Value* expected = B.CreateAdd(B.CreateVectorSplat(N, first), ConstantVector::get(steps));
    return allOn(B.CreateSelect(mask, B.CreateICmpEQ(v, expected), Constant::getAllOnesValue(mask->getType())));
  }

  // Lanes first .. first + count - 1 of v.
  Value* lanesOf(Value* v, unsigned first, unsigned count) {
    if (first == 0 && count == N) return v;
    SmallVector<int, 8> order;
    for (unsigned l = 0; l < count; ++l) order.push_back(static_cast<int>(first + l));
    return shuffleThrough(v, nullptr, order, 4);
  }

  // Whether shuffling v costs nothing at run time: a constant, a splat, or a
  // shuffle of such values.
  static bool freeToShuffle(Value* v) {
    if (isa<Constant>(v) || getSplatValue(v)) return true;
    auto* sh = dyn_cast<ShuffleVectorInst>(v);
    return sh && freeToShuffle(sh->getOperand(0)) && freeToShuffle(sh->getOperand(1));
  }

  // shuffle(x, y, order), with a float operation both are results of moved
  // after the shuffle when its other operands are free to shuffle (a float4
  // from a fetch times a constant): op(shuffle(x0, y0), shuffle(x1, y1)) has
  // the same operations lane for lane, and the shuffles of the fetched
  // components then combine with the loads that join them.
  // y null: a shuffle of x alone.
  Value* shuffleThrough(Value* x, Value* y, ArrayRef<int> order, int depth) {
    auto* bx = dyn_cast<BinaryOperator>(x);
    auto* by = y ? dyn_cast<BinaryOperator>(y) : bx;
    if (depth > 0 && bx && by && bx->getOpcode() == by->getOpcode() && isa<FPMathOperator>(bx) &&
        !bx->getFastMathFlags().any() && !by->getFastMathFlags().any()) {  // the kernels have none
      const bool second = freeToShuffle(bx->getOperand(1)) && freeToShuffle(by->getOperand(1));
      const bool first = freeToShuffle(bx->getOperand(0)) && freeToShuffle(by->getOperand(0));
      if (first || second) {
        Value* a = shuffleThrough(bx->getOperand(0), y ? by->getOperand(0) : nullptr, order, depth - 1);
        Value* b = shuffleThrough(bx->getOperand(1), y ? by->getOperand(1) : nullptr, order, depth - 1);
        Value* r = B.CreateBinOp(bx->getOpcode(), a, b);
        cast<Instruction>(r)->copyFastMathFlags(bx);
        return r;
      }
    }
    return y ? B.CreateShuffleVector(x, y, order) : B.CreateShuffleVector(x, order);
  }

  // The parts (k vectors of N lanes) interleaved a register's lanes at a time:
  // per register, its lanes' elements in order in one or more vectors.
  SmallVector<SmallVector<Value*, 4>, 16> interleavedPieces(ArrayRef<Value*> parts) {
    const unsigned k = static_cast<unsigned>(parts.size());
    SmallVector<SmallVector<Value*, 4>, 16> all;
    for (unsigned first = 0; first < N; first += R) {
      SmallVector<Value*, 4> chunk;
      for (Value* p : parts) chunk.push_back(lanesOf(p, first, R));
      if (k == 4 && (R == 4 || R == 8 || R == 16))
        all.push_back(transpose4(chunk, R));
      else
        all.push_back({interleave(chunk, R)});
    }
    return all;
  }

  // Four vectors of c = 4, 8 or 16 lanes interleaved (element l * 4 + j is
  // lane l of p[j]) as four vectors of c elements, in the order of lanes: the
  // steps of a register transpose, each one shuffle instruction, instead of one
  // shuffle of 4 c elements the back end splits less well.
  SmallVector<Value*, 4> transpose4(ArrayRef<Value*> p, unsigned c) {
    auto shuffle = [&](Value* x, Value* y, ArrayRef<int> order) { return shuffleThrough(x, y, order, 4); };
    if (c == 16) {  // halves joined (x 0-7 | y 0-7: a group of the fetch's), then permutes into texels
      SmallVector<int, 16> pairsLow, pairsHigh, texelsLow, texelsHigh;
      for (int l = 0; l < 8; ++l) {
        pairsLow.push_back(l);
        pairsHigh.push_back(8 + l);
      }
      for (int l = 0; l < 8; ++l) {
        pairsLow.push_back(16 + l);
        pairsHigh.push_back(24 + l);
      }
      for (int t = 0; t < 4; ++t) {
        texelsLow.append({t, 8 + t, 16 + t, 24 + t});
        texelsHigh.append({4 + t, 12 + t, 20 + t, 28 + t});
      }
      Value* xy0 = shuffle(p[0], p[1], pairsLow), *xy1 = shuffle(p[0], p[1], pairsHigh);  // lanes 0-7, 8-15
      Value* zw0 = shuffle(p[2], p[3], pairsLow), *zw1 = shuffle(p[2], p[3], pairsHigh);
      return {shuffle(xy0, zw0, texelsLow), shuffle(xy0, zw0, texelsHigh), shuffle(xy1, zw1, texelsLow),
              shuffle(xy1, zw1, texelsHigh)};
    }
    if (c == 4) {
      Value* t0 = shuffle(p[0], p[1], {0, 4, 1, 5}), *t1 = shuffle(p[0], p[1], {2, 6, 3, 7});
      Value* t2 = shuffle(p[2], p[3], {0, 4, 1, 5}), *t3 = shuffle(p[2], p[3], {2, 6, 3, 7});
      return {shuffle(t0, t2, {0, 1, 4, 5}), shuffle(t0, t2, {2, 3, 6, 7}), shuffle(t1, t3, {0, 1, 4, 5}),
              shuffle(t1, t3, {2, 3, 6, 7})};
    }
    const std::initializer_list<int> low{0, 8, 1, 9, 4, 12, 5, 13}, high{2, 10, 3, 11, 6, 14, 7, 15};
    Value* t0 = shuffle(p[0], p[1], low), *t1 = shuffle(p[0], p[1], high);
    Value* t2 = shuffle(p[2], p[3], low), *t3 = shuffle(p[2], p[3], high);
    const std::initializer_list<int> pairsLow{0, 1, 8, 9, 4, 5, 12, 13}, pairsHigh{2, 3, 10, 11, 6, 7, 14, 15};
    Value* s0 = shuffle(t0, t2, pairsLow), *s1 = shuffle(t0, t2, pairsHigh);  // lanes 0 | 4, 1 | 5
    Value* s2 = shuffle(t1, t3, pairsLow), *s3 = shuffle(t1, t3, pairsHigh);  // lanes 2 | 6, 3 | 7
    const std::initializer_list<int> halvesLow{0, 1, 2, 3, 8, 9, 10, 11}, halvesHigh{4, 5, 6, 7, 12, 13, 14, 15};
    return {shuffle(s0, s1, halvesLow), shuffle(s2, s3, halvesLow), shuffle(s0, s1, halvesHigh),
            shuffle(s2, s3, halvesHigh)};
  }

  // The parts (k vectors of N lanes) interleaved, lane by lane, at base: one
  // register's lanes at a time, so that few values are live at once; whole
  // stores when every lane is on, else masked ones.
  void storeInterleaved(SmallVector<Value*, 4> parts, Value* base, Align align, Value* mask,
                        const SmallVector<SmallVector<Value*, 4>, 16>* ready = nullptr) {
    const unsigned k = static_cast<unsigned>(parts.size());
    const unsigned c = R;
    Type* element = cast<VectorType>(parts[0]->getType())->getElementType();
    const uint64_t bytes = M.getDataLayout().getTypeAllocSize(element);
    BasicBlock* full = BasicBlock::Create(C, "whole.full", out);
    BasicBlock* masked = BasicBlock::Create(C, "whole.masked", out);
    BasicBlock* join = BasicBlock::Create(C, "whole.join", out);
    B.CreateCondBr(allOn(mask), full, masked);
    for (bool whole : {true, false}) {
      B.SetInsertPoint(whole ? full : masked);
      for (unsigned first = 0; first < N; first += c) {
        SmallVector<Value*, 4> chunk;
        for (Value* p : parts) chunk.push_back(lanesOf(p, first, c));
        SmallVector<Value*, 4> pieces;  // consecutive, c * k elements in all
        if (ready)
          pieces = (*ready)[first / c];
        else if (k == 4 && (c == 4 || c == 8 || c == 16))
          pieces = transpose4(chunk, c);
        else
          pieces.push_back(interleave(chunk, c));
        const unsigned pieceLanes = c / static_cast<unsigned>(pieces.size());
        for (unsigned i = 0; i < pieces.size(); ++i) {
          const unsigned lane0 = first + i * pieceLanes;
          const uint64_t offset = uint64_t(lane0) * k * bytes;
          Value* at = B.CreateConstInBoundsGEP1_64(B.getInt8Ty(), base, offset);
          const Align pieceAlign = commonAlignment(align, offset);
          if (whole) {
            B.CreateAlignedStore(pieces[i], at, pieceAlign);
          } else {
            SmallVector<int, 32> spread;
            for (unsigned l = 0; l < pieceLanes; ++l)
              for (unsigned j = 0; j < k; ++j) spread.push_back(static_cast<int>(lane0 + l));
            B.CreateMaskedStore(pieces[i], at, pieceAlign, B.CreateShuffleVector(mask, spread));
          }
        }
      }
      if (whole && acrossBlocks) prefetchNextSpan(base, uint64_t(N) * k * bytes);
      B.CreateBr(join);
    }
    B.SetInsertPoint(join);
  }

  // The bytes after a whole span of groups across blocks, for writing: the
  // next group of the sweep stores its span there when the row goes on.  A
  // group's kilobyte of stores missing the caches fills the store queue and
  // holds up the next fetch; prefetched, its lines are on their way while
  // that fetch runs.  A prefetch never faults, wherever it points.
  void prefetchNextSpan(Value* base, uint64_t bytes) {
    constexpr uint64_t kLine = 64;
    for (uint64_t o = 0; o < bytes; o += kLine)
      B.CreateIntrinsic(Intrinsic::prefetch, {base->getType()},
                        {B.CreateConstInBoundsGEP1_64(B.getInt8Ty(), base, bytes + o), B.getInt32(1), B.getInt32(3),
                         B.getInt32(1)});
  }

  // ---- calls -------------------------------------------------------------

  // A stack array of N x count elements of t, in the entry block.
  Value* laneArray(Type* t, unsigned count, const char* label) {
    IRBuilderBase::InsertPointGuard guard(B);
    // An alloca inside a loop would take new stack space in each iteration. In the entry block it
    // is made once and reused.
    B.SetInsertPoint(allocaPoint);
    auto* a = B.CreateAlloca(ArrayType::get(t, N * count), nullptr, label);
    a->setAlignment(Align(32));
    return a;
  }

  void storeLanes(Value* array, Type* t, unsigned element, Value* v) {
    // Elements lie one after another, each with all its lanes: for N = 8, element 0 fills slots 0
    // to 7 and element 1 starts at slot 8. The fixed alignment suits the 4-byte types used here,
    // float and i32.
    B.CreateAlignedStore(v, B.CreateConstInBoundsGEP1_32(t, array, element * N), Align(4));
  }

  // One runtime call stands for the whole group, so whatever it takes once has to be the same for
  // all lanes.
  Value* uniformArgument(CallInst& call, unsigned i, const char* what) {
    const Wide& w = get(call.getArgOperand(i));
    if (w.varying())
      refuse(std::string("the ") + what + " of a call differs between its threads: " + describe(&call));
    return w.scalar;
  }

  void visitCall(CallInst& call, BasicBlock& bb) {
    Function* callee = call.getCalledFunction();
    if (!callee) refuse("it calls through a pointer: " + describe(&call));
    StringRef n = callee->getName();
    if (auto* ii = dyn_cast<IntrinsicInst>(&call)) {
      switch (ii->getIntrinsicID()) {
        // These compute no result, so there is nothing to enter in values and they can be left out
        // of the output.
        case Intrinsic::lifetime_start:
        case Intrinsic::lifetime_end:
        case Intrinsic::assume:
        case Intrinsic::dbg_declare:
        case Intrinsic::dbg_value:
        case Intrinsic::dbg_label:
        case Intrinsic::experimental_noalias_scope_decl:
          return;
        default:
          break;
      }
      if (!isTriviallyVectorizable(ii->getIntrinsicID()))
        refuse("it calls the intrinsic " + n.str() + ", which the lane compiler does not handle");
      // Cloned without a guard even where no lane may arrive, because the intrinsics let through
      // above have no side effects.
      if (!anyVarying(call)) return setUniform(&call, cloneUniform(call));
      SmallVector<Value*, 4> result;
      for (unsigned e = 0; e < elementsOf(call.getType()); ++e) {
        SmallVector<Value*, 4> args;
        SmallVector<Type*, 2> types;
        for (unsigned i = 0; i < call.arg_size(); ++i) {
          Value* a = call.getArgOperand(i);
          // Some operands stay scalar in the vector form too, such as the integer power of powi,
          // so one value has to serve all lanes.
          if (isVectorIntrinsicWithScalarOpAtArg(ii->getIntrinsicID(), i)) {
            if (get(a).varying()) refuse("a scalar operand of " + n.str() + " differs between threads");
            args.push_back(get(a).scalar);
          } else {
            args.push_back(lane(a, elementsOf(a->getType()) == 1 ? 0 : e));
          }
          if (isVectorIntrinsicWithOverloadTypeAtArg(ii->getIntrinsicID(), i)) types.push_back(args.back()->getType());
        }
        // Declared for the lane type: with N = 8, a call on float becomes one on <8 x float>,
        // repeated for each element of a vector result.
        Function* wide = Intrinsic::getDeclaration(&M, ii->getIntrinsicID(),
                                                   {FixedVectorType::get(elementType(call.getType()), N)});
        (void)types;
        result.push_back(B.CreateCall(wide, args));
      }
      return setVarying(&call, result);
    }
    if (n == "cudaLaneTex2DFloat4") return visitTex2D(call, bb);
    if (n == "cudaLaneSurf2DWriteFloat4") return visitSurf2DWrite(call, bb);
    refuse("it calls " + n.str() + ", which the lane compiler does not know");
  }

  // t = tex2D(...): one lane-group fetch of every lane the block's mask holds.
  void visitTex2D(CallInst& call, BasicBlock& bb) {
    if (call.arg_size() != 3 || !call.getType()->isVectorTy() || elementsOf(call.getType()) != 4)
      refuse("its fetch call has an unexpected form: " + describe(&call));
    Value* fetch = uniformArgument(call, 0, "texture reference");
    Type* f = B.getFloatTy();
    Value* u = laneArray(f, 1, "tex.u");
    Value* v = laneArray(f, 1, "tex.v");
    Value* texels = laneArray(f, 4, "tex.out");
    storeLanes(u, f, 0, lane(call.getArgOperand(1), 0));
    storeLanes(v, f, 0, lane(call.getArgOperand(2), 0));
    Type* ptr = PointerType::getUnqual(C);
    Type* i32 = B.getInt32Ty();
    Type* i64 = B.getInt64Ty();
    if (N % 8 == 0) {  // whole groups of the texture unit's 8 lanes: its fetch directly
      FunctionCallee entry = M.getOrInsertFunction(
          "cudaTex2DGroupsFloat4", FunctionType::get(B.getVoidTy(), {ptr, ptr, ptr, i64, i32, ptr}, false));
      B.CreateCall(entry, {fetch, u, v, maskBits(blockMask.at(&bb), i64), B.getInt32(N / 8), texels});
    } else {
      FunctionCallee entry = M.getOrInsertFunction(
          "cudaTex2DLanesFloat4", FunctionType::get(B.getVoidTy(), {ptr, ptr, ptr, i32, i32, ptr}, false));
      B.CreateCall(entry, {fetch, u, v, maskBits(blockMask.at(&bb), i32), B.getInt32(N), texels});
    }
    SmallVector<Value*, 4> result;
    for (unsigned c = 0; c < 4; ++c) result.push_back(loadFetched(texels, c * N));
    setVarying(&call, result);
  }

  // The N floats at element `first` of a fetch's results.  The texture unit
  // stores a group of 8 lanes at a time: registers wider than that are loaded
  // a group at a time and joined, since a load spanning two stores waits for
  // both to reach the cache instead of taking its data from the store.  The
  // group loads are volatile so that the back end does not merge them again.
  Value* loadFetched(Value* texels, unsigned first) {
    Type* f = B.getFloatTy();
    constexpr unsigned kGroup = 8;
    if (R <= kGroup || N % kGroup != 0)
      return B.CreateAlignedLoad(FixedVectorType::get(f, N), B.CreateConstInBoundsGEP1_32(f, texels, first), Align(4));
    std::vector<Value*> groups;
    for (unsigned g = 0; g < N; g += kGroup)
      groups.push_back(B.CreateAlignedLoad(FixedVectorType::get(f, kGroup),
                                           B.CreateConstInBoundsGEP1_32(f, texels, first + g), Align(4), true));
    while (groups.size() > 1) {  // pairwise: the result's lanes in order
      std::vector<Value*> joined;
      const unsigned width = cast<FixedVectorType>(groups[0]->getType())->getNumElements();
      SmallVector<int, 32> both;
      for (unsigned i = 0; i < 2 * width; ++i) both.push_back(static_cast<int>(i));
      for (size_t i = 0; i < groups.size(); i += 2) joined.push_back(B.CreateShuffleVector(groups[i], groups[i + 1], both));
      groups = joined;
    }
    return groups[0];
  }

  // Where count float4 texels from byte x of row y start when the surface
  // record is bound and all of them lie inside it: read here from the record's
  // fields (cuda_lane_group.h gives their order) rather than through a call, so
  // the texels to store stay in registers.  Branches to inside with the
  // address (a phi there) or to outside.
  Value* spanInSurface(Value* store, Value* x, Value* y, Value* count, BasicBlock* inside, BasicBlock* outside) {
    const DataLayout& layout = M.getDataLayout();
    Type* word = layout.getIntPtrType(C);
    const uint64_t wordBytes = layout.getTypeAllocSize(word);
    Type* ptr = PointerType::getUnqual(C);
    Type* i8 = B.getInt8Ty();
    auto field = [&](Type* t, uint64_t index, const char* label) {
      return B.CreateAlignedLoad(t, B.CreateConstInBoundsGEP1_64(i8, store, index * wordBytes), Align(t == word || t == ptr ? wordBytes : 4), label);
    };
    BasicBlock* fields = BasicBlock::Create(C, "surf.record", out);
    BasicBlock* address = BasicBlock::Create(C, "surf.address", out);
    B.CreateCondBr(B.CreateIsNull(store), outside, fields);
    B.SetInsertPoint(fields);
    Value* texels = field(ptr, 0, "surf.texels");
    Value* pitch = field(word, 1, "surf.pitch");
    Value* rowBytes = field(word, 2, "surf.rowbytes");
    Value* height = field(B.getInt32Ty(), 3, "surf.height");
    Value* x0 = B.CreateZExt(x, word), *y0 = B.CreateZExt(y, word);
    Value* end = B.CreateAdd(x0, B.CreateMul(B.CreateZExt(count, word), ConstantInt::get(word, 16)));
    Value* ok = B.CreateIsNotNull(texels);
    ok = B.CreateAnd(ok, B.CreateICmpSGE(x, B.getInt32(0)));
    ok = B.CreateAnd(ok, B.CreateICmpSGE(y, B.getInt32(0)));
    ok = B.CreateAnd(ok, B.CreateICmpSLT(y, height));
    ok = B.CreateAnd(ok, B.CreateICmpULE(end, rowBytes));
    B.CreateCondBr(ok, address, outside);
    B.SetInsertPoint(address);
    Value* row = B.CreateGEP(i8, texels, B.CreateAdd(B.CreateMul(y0, pitch), x0), "surf.row");
    B.CreateBr(inside);
    B.SetInsertPoint(inside);
    return row;
  }

  // surf2Dwrite(...): when the lanes that are on write consecutive texels of
  // one row (x lane 0's + 16 l, y lane 0's) that the runtime finds inside the
  // surface, the four components interleave into whole texels stored in place
  // (masked where lanes are off); any other group is one call of the runtime's
  // masked lane-group store.
  void visitSurf2DWrite(CallInst& call, BasicBlock& bb) {
    if (call.arg_size() != 5 || elementsOf(call.getArgOperand(0)->getType()) != 4)
      refuse("its surface write has an unexpected form: " + describe(&call));
    Value* store = uniformArgument(call, 1, "surface reference");
    Value* mode = uniformArgument(call, 4, "boundary mode");
    Value* mask = blockMask.at(&bb);
    Type* f = B.getFloatTy();
    Type* i = B.getInt32Ty();
    SmallVector<Value*, 4> components;
    for (unsigned c = 0; c < 4; ++c) components.push_back(lane(call.getArgOperand(0), c));
    Value* xs = B.CreateFreeze(lane(call.getArgOperand(2), 0), "surf.x");
    Value* ys = B.CreateFreeze(lane(call.getArgOperand(3), 0), "surf.y");

    // The texels interleaved once, for the span's stores and the runtime's
    // lane-by-lane store alike, in the block of the fetch and the arithmetic.
    auto texelPieces = interleavedPieces(components);
    BasicBlock* probe = BasicBlock::Create(C, "surf.probe", out);
    BasicBlock* span = BasicBlock::Create(C, "surf.span", out);
    BasicBlock* general = BasicBlock::Create(C, "surf.lanes", out);
    BasicBlock* join = BasicBlock::Create(C, "surf.join", out);
    Type* i64 = B.getInt64Ty();
    Value* bits = maskBits(mask, i64);
    auto column = affine.find(call.getArgOperand(2));
    Value* oneRow = column != affine.end() && column->second.stride == 16 ? B.getTrue() : sideBySide(xs, 16, mask);
    if (get(call.getArgOperand(3)).varying()) oneRow = B.CreateAnd(oneRow, sideBySide(ys, 0, mask));  // else one row
    B.CreateCondBr(B.CreateAnd(oneRow, B.CreateICmpNE(bits, B.getInt64(0))), probe, general);

    B.SetInsertPoint(probe);  // lanes up to the last one on
    Value* count = B.CreateTrunc(
        B.CreateSub(B.getInt64(64), B.CreateBinaryIntrinsic(Intrinsic::ctlz, bits, B.getTrue())), i);
    Value* row = spanInSurface(store, B.CreateExtractElement(xs, B.getInt64(0)),
                               B.CreateExtractElement(ys, B.getInt64(0)), count, span, general);

    B.SetInsertPoint(span);
    storeInterleaved(components, row, Align(1), mask, &texelPieces);
    B.CreateBr(join);

    B.SetInsertPoint(general);
    Value* texels = laneArray(f, 4, "surf.value");
    Value* xArray = laneArray(i, 1, "surf.x");
    Value* yArray = laneArray(i, 1, "surf.y");
    unsigned at = 0;
    for (const auto& pieces : texelPieces)
      for (Value* piece : pieces) {
        B.CreateAlignedStore(piece, B.CreateConstInBoundsGEP1_32(f, texels, at), Align(4));
        at += cast<FixedVectorType>(piece->getType())->getNumElements();
      }
    storeLanes(xArray, i, 0, xs);
    storeLanes(yArray, i, 0, ys);
    FunctionCallee entry = M.getOrInsertFunction(
        "cudaSurf2DWriteLanesFloat4",
        FunctionType::get(B.getVoidTy(), {PointerType::getUnqual(C), PointerType::getUnqual(C), PointerType::getUnqual(C),
                                          PointerType::getUnqual(C), i64, i, i},
                          false));
    B.CreateCall(entry, {store, texels, xArray, yArray, bits, B.getInt32(N), mode});
    B.CreateBr(join);
    B.SetInsertPoint(join);
  }
};

}  // namespace

LaneResult vectorizeKernel(Function& kernel, unsigned lanes, unsigned registerLanes, bool acrossBlocks,
                           const std::string& name) {
  LaneResult result;
  try {
    result.function = Builder(kernel, lanes, registerLanes, acrossBlocks, name).run();
  } catch (const Refused& r) {
    result.refusal = r.reason;
  } catch (const std::exception& e) {  // a shape the emitter did not expect: the thread loop is safe
    result.refusal = std::string("internal error, ") + e.what();
  }
  return result;
}

}  // namespace kernel_lanes
