/*
 * Gives shader resources their registers and then writes those registers into a SPIR-V module.
 * assignRegisters works on the declared resources alone and fills in their slots;
 * rewriteResourceBindings takes the same list and must run after it, since it copies each slot as
 * it stands. The two sides meet by resource kind and name, which classifyVariable works out from
 * the type behind a module variable. A failure returns false with a message, and the SPIR-V words
 * are replaced only once the whole rewritten module is ready.
 */
#include "register_binding.h"

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <map>

#include "spirv_module.h"

namespace d3dc {

uint32_t registerLimit(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::ConstantBuffer: return kConstantBufferRegisters;
    case ResourceKind::Texture: return kTextureRegisters;
    case ResourceKind::Sampler: return kSamplerRegisters;
  }
  // A value outside the enum gets no registers, so a range test against this limit rejects
  // whatever slot it is given.
  return 0;
}

char registerLetter(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::ConstantBuffer: return 'b';
    case ResourceKind::Texture: return 't';
    case ResourceKind::Sampler: return 's';
  }
  return '?';
}

// Each class is solved separately, so b0, t0 and s0 never compete. Slots are written as they are
// found, so after a failure the resources handled earlier already carry theirs.
bool assignRegisters(std::vector<DeclaredResource>& resources, std::string& error) {
  for (ResourceKind kind : {ResourceKind::ConstantBuffer, ResourceKind::Texture, ResourceKind::Sampler}) {
    const uint32_t limit = registerLimit(kind);
    // One entry per register, pointing at the resource that holds it. The pointers go into the
    // caller's vector, which must not grow or be reordered while this runs.
    std::vector<const DeclaredResource*> owner(limit, nullptr);
    auto describe = [&](const DeclaredResource& r, uint32_t slot) {
      return "'" + r.name + "' (" + registerLetter(kind) + std::to_string(slot) + ")";
    };
    // Explicit registers first: they are fixed, whatever the order.
    for (DeclaredResource& r : resources) {
      if (r.kind != kind || r.explicitSlot < 0) continue;
      uint32_t first = static_cast<uint32_t>(r.explicitSlot);
      // Subtracting instead of adding keeps the test from wrapping, and first >= limit is checked
      // before limit - first is formed. A two-element sampler array at s15 gives 2 > 16 - 15 and
      // is refused.
      if (r.count == 0 || first >= limit || r.count > limit - first) {
        error = "resource " + describe(r, first) + " is beyond the last register " + registerLetter(kind) +
                std::to_string(limit - 1);
        return false;
      }
      for (uint32_t s = first; s < first + r.count; ++s) {
        if (owner[s] != nullptr) {
          error = "resources " + describe(*owner[s], s) + " and '" + r.name + "' overlap";
          return false;
        }
        owner[s] = &r;
      }
      r.slot = first;
    }
    std::vector<DeclaredResource*> unassigned;
    for (DeclaredResource& r : resources)
      if (r.kind == kind && r.explicitSlot < 0) unassigned.push_back(&r);
    // Only the order of placement changes; the pointers leave the caller's vector as it was. Equal
    // declaration orders keep their order in that vector.
    std::stable_sort(unassigned.begin(), unassigned.end(), [](const DeclaredResource* a, const DeclaredResource* b) {
      bool aGlobal = a->kind == ResourceKind::ConstantBuffer && a->name == kGlslangGlobalBlock;
      bool bGlobal = b->kind == ResourceKind::ConstantBuffer && b->name == kGlslangGlobalBlock;
      if (aGlobal != bGlobal) return aGlobal;
      return a->declarationOrder < b->declarationOrder;
    });
    for (DeclaredResource* r : unassigned) {
      bool placed = false;
      // First fit for a run of neighbouring registers. With t0 and t2 taken, an array of two fails
      // at 0, 1 and 2 and lands on t3; a single texture after it still gets t1. A count of zero
      // never enters the loop and ends in the error below.
      for (uint32_t first = 0; r->count != 0 && first + r->count <= limit && !placed; ++first) {
        bool free = true;
        for (uint32_t s = first; s < first + r->count && free; ++s) free = owner[s] == nullptr;
        if (!free) continue;
        for (uint32_t s = first; s < first + r->count; ++s) owner[s] = r;
        r->slot = first;
        placed = true;
      }
      if (!placed) {
        error = std::string("no free ") + registerLetter(kind) + " register for resource '" + r->name + "'";
        return false;
      }
    }
  }
  return true;
}

namespace {

// The register class and lookup name of a resource variable; false for
// variables that are not resources.
bool classifyVariable(const SpirvModule& module, const SpirvVariable& variable, ResourceKind& kind,
                      std::string& name, std::string& error) {
  // Returning false with the error left alone means "not a resource"; a false with a message is a
  // real failure. The caller tells them apart by the message.
  if (variable.storageClass != spv::StorageClassUniform && variable.storageClass != spv::StorageClassUniformConstant)
    return false;
  uint32_t type = variable.pointeeType;
  for (;;) {
    const SpirvInstruction* def = module.definition(type);
    if (def == nullptr) {
      error = "resource variable %" + std::to_string(variable.id) + " has an unknown type";
      return false;
    }
    switch (def->opcode) {
      case spv::OpTypeArray:
      case spv::OpTypeRuntimeArray:
        // Operand 0 is the array's own result id and operand 1 its element type. The loop peels
        // nested arrays until it reaches the struct, image or sampler that decides the class.
        type = module.operands(*def)[1];
        continue;
      case spv::OpTypeStruct:
        kind = ResourceKind::ConstantBuffer;
        // A constant buffer is looked up by the name of its block type, while textures and
        // samplers go by the variable's name.
        name = module.name(type);
        return true;
      case spv::OpTypeImage:
        kind = ResourceKind::Texture;
        name = module.name(variable.id);
        return true;
      case spv::OpTypeSampler:
        kind = ResourceKind::Sampler;
        name = module.name(variable.id);
        return true;
      default:
        error = "resource '" + module.name(variable.id) + "' has an unsupported type (opcode " +
                std::to_string(def->opcode) + ")";
        return false;
    }
  }
}

}  // namespace

bool rewriteResourceBindings(std::vector<uint32_t>& spirv, const std::vector<DeclaredResource>& resources,
                             std::string& error) {
  SpirvModule module;
  if (!module.parse(spirv, error)) return false;

  std::map<uint32_t, std::pair<uint32_t, uint32_t>> newBinding;  // variable -> (set, binding)
  for (const SpirvVariable& variable : module.globalVariables()) {
    ResourceKind kind;
    std::string name;
    // A leftover message would make a skipped variable look like a failure.
    error.clear();
    if (!classifyVariable(module, variable, kind, name, error)) {
      if (!error.empty()) return false;
      continue;
    }
    auto match = std::find_if(resources.begin(), resources.end(),
                              [&](const DeclaredResource& r) { return r.kind == kind && r.name == name; });
    if (match == resources.end()) {
      error = "resource '" + name + "' was not found among the declared resources";
      return false;
    }
    // The enum value doubles as the descriptor set: a texture in t3 becomes set 1, binding 3.
    newBinding[variable.id] = {static_cast<uint32_t>(kind), match->slot};
  }

  // The five header words are kept unchanged; no new ids are created, so the id bound still holds.
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + 5);
  // Each variable gains two OpDecorate instructions of four words, hence eight.
  out.reserve(spirv.size() + newBinding.size() * 8);
  bool inserted = false;
  auto insertDecorations = [&] {
    for (const auto& [id, setBinding] : newBinding) {
      out.insert(out.end(), {(4u << spv::WordCountShift) | spv::OpDecorate, id,
                             static_cast<uint32_t>(spv::DecorationDescriptorSet), setBinding.first});
      out.insert(out.end(), {(4u << spv::WordCountShift) | spv::OpDecorate, id,
                             static_cast<uint32_t>(spv::DecorationBinding), setBinding.second});
    }
    inserted = true;
  };
  const auto& instructions = module.instructions();
  for (size_t i = 0; i < instructions.size(); ++i) {
    const SpirvInstruction& inst = instructions[i];
    const uint32_t* ops = module.operands(inst);
    // Old set and binding decorations are left out because the new pair replaces them; keeping
    // both would decorate a variable twice.
    bool dropped = inst.opcode == spv::OpDecorate && inst.wordCount >= 3 && newBinding.count(ops[0]) &&
                   (ops[1] == spv::DecorationDescriptorSet || ops[1] == spv::DecorationBinding);
    // New decorations go at the end of the annotation section, which the
    // first type declaration ends.
    if (!inserted && inst.opcode >= spv::OpTypeVoid && inst.opcode <= spv::OpTypeForwardPointer)
      insertDecorations();
    if (!dropped) out.insert(out.end(), spirv.begin() + inst.offset, spirv.begin() + inst.offset + inst.wordCount);
  }
  if (!inserted) {
    error = "SPIR-V module has no type declarations";
    return false;
  }
  // Swapped last, because the module's instruction offsets and the copying above refer to the old
  // words.
  spirv.swap(out);
  return true;
}

}  // namespace d3dc
