// kernel_lanes: the build's lane compiler for a device module.
//
//   kernel_lanes --lanes 4|8|16|32|64 --isa sse2|avx2|avx512 [--no-code] --module NAME input.ll output.bc
//
// input.ll is the module's source compiled by clang to unoptimised LLVM IR with
// CUDA_LANE_COMPILER_IR defined, for the instruction set --isa names.  output.bc
// holds, for every kernel K (a function marked by __global__), the constant
// pointer K_lanesN (K_lanesN_avx512 for AVX-512): its lane-group function (at
// 64 lanes, of groups whose lanes run on across consecutive blocks), or
// null where the kernel cannot be vectorised (a message to stderr names the
// reason; the program then runs that kernel's scalar thread loop).  With
// --no-code every pointer is null, silently: a build the target never runs (the
// 32-bit program has no AVX-512 groups), so its host code links unchanged.
// Nothing else is defined there: the references and the scalar kernels belong
// to the module's ordinary object.
#include <cstdlib>
#include <string>
#include <vector>

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/Demangle/Demangle.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include "lane_vectorizer.h"

using namespace llvm;

namespace {

[[noreturn]] void fail(const std::string& message) {
  errs() << "kernel_lanes: " << message << "\n";
  std::exit(1);
}

// The functions __global__ marked, from the module's annotations.
std::vector<Function*> kernelsOf(Module& m) {
  std::vector<Function*> kernels;
  GlobalVariable* annotations = m.getGlobalVariable("llvm.global.annotations");
  if (!annotations || !annotations->hasInitializer()) return kernels;
  auto* array = dyn_cast<ConstantArray>(annotations->getInitializer());
  if (!array) return kernels;
  for (Value* op : array->operands()) {
    auto* entry = dyn_cast<ConstantStruct>(op);
    if (!entry || entry->getNumOperands() < 2) continue;
    auto* f = dyn_cast<Function>(entry->getOperand(0)->stripPointerCasts());
    auto* text = dyn_cast<GlobalVariable>(entry->getOperand(1)->stripPointerCasts());
    if (!f || !text || !text->hasInitializer()) continue;
    auto* data = dyn_cast<ConstantDataSequential>(text->getInitializer());
    if (data && data->isCString() && data->getAsCString() == "cuda.kernel") kernels.push_back(f);
  }
  annotations->eraseFromParent();
  return kernels;
}

// The references the module defines are the ordinary object's: here they become
// declarations, so nothing can fold their run-time contents into constants.
void externaliseGlobals(Module& m) {
  for (GlobalVariable& g : m.globals()) {
    if (g.getName().startswith("llvm.") || !g.hasInitializer() || g.hasLocalLinkage()) continue;
    g.setInitializer(nullptr);
    g.setLinkage(GlobalValue::ExternalLinkage);
    g.setComdat(nullptr);
  }
}

// The kernels' own loops stay scalar: the lane compiler vectorises across
// threads, not iterations.
void optimise(Module& m) {
  LoopAnalysisManager lam;
  FunctionAnalysisManager fam;
  CGSCCAnalysisManager cgam;
  ModuleAnalysisManager mam;
  PipelineTuningOptions tuning;
  tuning.LoopVectorization = false;
  tuning.SLPVectorization = false;
  PassBuilder pb(nullptr, tuning);
  pb.registerModuleAnalyses(mam);
  pb.registerCGSCCAnalyses(cgam);
  pb.registerFunctionAnalyses(fam);
  pb.registerLoopAnalyses(lam);
  pb.crossRegisterProxies(lam, fam, cgam, mam);
  pb.buildPerModuleDefaultPipeline(OptimizationLevel::O2).run(m, mam);
}

// The kernel's name without its parameter types: what the module's host code
// declares the lane-group pointer by.
std::string baseName(const Function& f) {
  ItaniumPartialDemangler demangler;
  std::string mangled = f.getName().str();
  if (demangler.partialDemangle(mangled.c_str())) return mangled;  // not a C++ name
  size_t size = 0;
  char* base = demangler.getFunctionBaseName(nullptr, &size);
  std::string name = base ? base : mangled;
  std::free(base);
  return name;
}

// An instruction set the lane-group functions are built for: the 32-bit lanes
// of one of its vector registers, the target feature clang must have recorded
// on the kernels, and what the pointers' and the functions' names add.
struct Isa {
  const char* name;
  unsigned registerLanes;
  const char* feature;
  const char* suffix;
  const char* functionSuffix;
};
constexpr Isa kIsas[] = {
    {"sse2", 4, "+sse2", "", ""}, {"avx2", 8, "+avx2", "", ""}, {"avx512", 16, "+avx512f", "_avx512", ".avx512"}};

const Isa* isaNamed(const std::string& name) {
  for (const Isa& isa : kIsas)
    if (name == isa.name) return &isa;
  return nullptr;
}

// The kernel was compiled for the instruction set: its "target-features" name it.
bool compiledFor(const Function& f, const Isa& isa) {
  return f.getFnAttribute("target-features").getValueAsString().contains(isa.feature);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned lanes = 0;
  const Isa* isa = nullptr;
  bool noCode = false;
  std::string moduleName, input, output;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lanes" && i + 1 < argc) lanes = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (a == "--isa" && i + 1 < argc) isa = isaNamed(argv[++i]);
    else if (a == "--no-code") noCode = true;
    else if (a == "--module" && i + 1 < argc) moduleName = argv[++i];
    else if (input.empty()) input = a;
    else output = a;
  }
  if ((lanes != 4 && lanes != 8 && lanes != 16 && lanes != 32 && lanes != 64) || !isa || input.empty() || output.empty())
    fail("usage: kernel_lanes --lanes 4|8|16|32|64 --isa sse2|avx2|avx512 [--no-code] [--module NAME] input.ll output.bc");
  // 64 lanes are two rows of 32-wide blocks side by side: groups across blocks.
  const bool acrossBlocks = lanes > 32;
  if (moduleName.empty()) moduleName = input;

  LLVMContext context;
  SMDiagnostic diagnostic;
  std::unique_ptr<Module> module = parseIRFile(input, diagnostic, context);
  if (!module) fail(input + ": " + diagnostic.getMessage().str());

  std::vector<Function*> kernels = kernelsOf(*module);
  externaliseGlobals(*module);
  optimise(*module);

  std::vector<std::pair<std::string, Function*>> entries;
  for (Function* kernel : kernels) {
    std::string base = baseName(*kernel);
    std::string pointerName = base + "_lanes" + std::to_string(lanes) + isa->suffix;
    for (auto& e : entries)
      if (e.first == pointerName) fail(moduleName + ": two kernels are named " + base);
    if (noCode) {
      entries.emplace_back(pointerName, nullptr);
      continue;
    }
    if (!compiledFor(*kernel, *isa))
      fail(moduleName + ": " + base + " was not compiled for " + isa->name + " (" + isa->feature + ")");
    kernel_lanes::LaneResult r = kernel_lanes::vectorizeKernel(
        *kernel, lanes, isa->registerLanes, acrossBlocks, base + ".lanes" + std::to_string(lanes) + isa->functionSuffix);
    if (!r.function)
      errs() << "kernel_lanes: " << moduleName << ": " << base << " runs as a scalar thread loop (" << lanes
             << " lanes, " << isa->name << "): " << r.refusal << "\n";
    entries.emplace_back(pointerName, r.function);
  }

  // Only the lane-group functions stay defined.
  for (Function& f : *module) {
    bool keep = false;
    for (auto& e : entries) keep |= e.second == &f;
    if (!keep && !f.isDeclaration()) {
      f.deleteBody();
      f.setComdat(nullptr);
    }
  }
  auto* pointer = PointerType::getUnqual(context);
  for (auto& [name, function] : entries) {
    Constant* target = function ? static_cast<Constant*>(function) : ConstantPointerNull::get(pointer);
    new GlobalVariable(*module, pointer, true, GlobalValue::ExternalLinkage, target, name);
  }
  optimise(*module);

  std::string errors;
  raw_string_ostream os(errors);
  if (verifyModule(*module, &os)) fail(moduleName + ": the lane-group module does not verify: " + os.str());
  std::error_code ec;
  raw_fd_ostream file(output, ec, sys::fs::OF_None);
  if (ec) fail(output + ": " + ec.message());
  WriteBitcodeToFile(*module, file);
  return 0;
}
