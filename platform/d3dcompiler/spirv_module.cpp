/*
 * Indexes a SPIR-V module in one pass so that other code can look up names, decorations, types,
 * constants and global variables by id. parse splits the words into instructions and fills the
 * tables; the lookups below it only read them, so parse must have succeeded first. Definitions are
 * held as indices into the instruction list, and instructions as offsets into the caller's words.
 * Ids that were not recorded give an empty string, a null pointer or false rather than an error.
 */
#include "spirv_module.h"

#include <glslang/SPIRV/spirv.hpp>

#include "spirv_words/spirv_words.h"

namespace d3dc {

using spirv_words::readString;

namespace {

// Instructions that define a type, constant or global variable with a result
// id in the first operand (types) or second operand (constants, variables).
bool isTypeDeclaration(uint32_t op) {
  return op >= spv::OpTypeVoid && op <= spv::OpTypeForwardPointer;
}

// The result id is the second operand here because the result type comes first. The caller also
// requires the instruction to lie outside a function.
bool isConstantOrVariable(uint32_t op) {
  return (op >= spv::OpConstantTrue && op <= spv::OpSpecConstantOp) || op == spv::OpVariable ||
         op == spv::OpUndef;
}

}  // namespace

bool SpirvModule::parse(const std::vector<uint32_t>& words, std::string& error) {
  // Keeps a pointer to the caller's vector, not a copy, so the vector must outlive the module's
  // use and stay unchanged.
  words_ = &words;
  instructions_.clear();
  std::vector<spirv_words::Instruction> split;
  if (!spirv_words::checkHeader(words.data(), words.size(), error) ||
      !spirv_words::splitInstructions(words.data(), words.size(), split, error))
    return false;
  bool inFunction = false;
  std::string text;
  for (const spirv_words::Instruction& read : split) {
    SpirvInstruction inst;
    inst.opcode = read.opcode;
    inst.wordCount = read.wordCount;
    inst.offset = static_cast<size_t>(read.words - words.data());
    // Operands start after the word that holds the word count and opcode, so n operands lie
    // between ops and end. The n tests below guard each access.
    const uint32_t* ops = read.words + 1;
    const uint32_t* end = read.words + read.wordCount;
    const uint32_t n = inst.wordCount - 1;
    size_t index = instructions_.size();
    instructions_.push_back(inst);
    switch (inst.opcode) {
      case spv::OpName:
        if (n >= 2) {
          readString(ops + 1, end, text);
          names_[ops[0]] = text;
        }
        break;
      case spv::OpMemberName:
        if (n >= 3) {
          readString(ops + 2, end, text);
          memberNames_[{ops[0], ops[1]}] = text;
        }
        break;
      case spv::OpDecorate:
      case spv::OpDecorateString:
        if (n >= 2) {
          SpirvDecoration decoration;
          decoration.decoration = ops[1];
          if (inst.opcode == spv::OpDecorateString)
            readString(ops + 2, end, decoration.text);
          else
            decoration.operands.assign(ops + 2, end);
          // An id can carry several decorations, so they are appended in module order.
          decorations_[ops[0]].push_back(std::move(decoration));
        }
        break;
      case spv::OpMemberDecorate:
      case spv::OpMemberDecorateString:
        if (n >= 3) {
          SpirvDecoration decoration;
          decoration.decoration = ops[2];
          if (inst.opcode == spv::OpMemberDecorateString)
            readString(ops + 3, end, decoration.text);
          else
            decoration.operands.assign(ops + 3, end);
          memberDecorations_[{ops[0], ops[1]}].push_back(std::move(decoration));
        }
        break;
      case spv::OpEntryPoint:
        // The first entry point is the one compiled; glslang emits exactly one.
        if (n >= 3 && executionModel_ == ~0u) {
          executionModel_ = ops[0];
          entryFunction_ = ops[1];
          size_t nameWords = readString(ops + 2, end, entryName_);
          if (nameWords == 0) {
            error = "unterminated entry point name";
            return false;
          }
          // The interface ids follow the name, whose length in words varies, so its word count
          // sets where they begin.
          interface_.assign(ops + 2 + nameWords, end);
        }
        break;
      case spv::OpExecutionMode:
        // SPIR-V places execution modes after the entry points, so entryFunction_ is already
        // known. Modes of other functions are ignored.
        if (n >= 2 && ops[0] == entryFunction_) modes_[ops[1]].assign(ops + 2, end);
        break;
      case spv::OpFunction:
        inFunction = true;
        break;
      case spv::OpFunctionEnd:
        inFunction = false;
        break;
      default:
        break;
    }
    // A pointer type announced by OpTypeForwardPointer is recorded first under that instruction,
    // then replaced when its OpTypePointer arrives.
    if (isTypeDeclaration(inst.opcode) && n >= 1) definitions_[ops[0]] = index;
    // Skips variables local to a function, so variables_ holds module-level ones only.
    if (!inFunction && isConstantOrVariable(inst.opcode) && n >= 2) {
      definitions_[ops[1]] = index;
      if (inst.opcode == spv::OpVariable && n >= 3) {
        SpirvVariable variable;
        variable.id = ops[1];
        variable.pointerType = ops[0];
        variable.storageClass = ops[2];
        const SpirvInstruction* pointer = definition(ops[0]);
        if (pointer == nullptr || pointer->opcode != spv::OpTypePointer || pointer->wordCount < 4) {
          error = "variable %" + std::to_string(ops[1]) + " has no pointer type";
          return false;
        }
        // Operand 0 of OpTypePointer is its id, 1 the storage class and 2 the type pointed to.
        variable.pointeeType = operands(*pointer)[2];
        variables_.push_back(variable);
      }
    }
  }
  if (executionModel_ == ~0u) {
    error = "SPIR-V module has no entry point";
    return false;
  }
  return true;
}

std::string SpirvModule::name(uint32_t id) const {
  auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second;
}

std::string SpirvModule::memberName(uint32_t id, uint32_t member) const {
  auto it = memberNames_.find({id, member});
  return it == memberNames_.end() ? std::string() : it->second;
}

// The pointer leads into the module's own table, so it must not be kept beyond the module or
// across another parse.
const std::vector<SpirvDecoration>* SpirvModule::decorations(uint32_t id) const {
  auto it = decorations_.find(id);
  return it == decorations_.end() ? nullptr : &it->second;
}

const std::vector<SpirvDecoration>* SpirvModule::memberDecorations(uint32_t id, uint32_t member) const {
  auto it = memberDecorations_.find({id, member});
  return it == memberDecorations_.end() ? nullptr : &it->second;
}

// When a decoration occurs more than once on an id, the first one in module order is returned.
const SpirvDecoration* SpirvModule::findDecoration(uint32_t id, uint32_t decoration) const {
  if (const auto* list = decorations(id))
    for (const SpirvDecoration& d : *list)
      if (d.decoration == decoration) return &d;
  return nullptr;
}

const SpirvDecoration* SpirvModule::findMemberDecoration(uint32_t id, uint32_t member,
                                                         uint32_t decoration) const {
  if (const auto* list = memberDecorations(id, member))
    for (const SpirvDecoration& d : *list)
      if (d.decoration == decoration) return &d;
  return nullptr;
}

const SpirvInstruction* SpirvModule::definition(uint32_t id) const {
  auto it = definitions_.find(id);
  return it == definitions_.end() ? nullptr : &instructions_[it->second];
}

bool SpirvModule::constantValue(uint32_t id, uint32_t& value) const {
  const SpirvInstruction* inst = definition(id);
  // Four words are opcode, type, id and one value word, so only constants of at most 32 bits pass.
  // A 64-bit constant has five words and is refused, as are specialisation constants.
  if (inst == nullptr || inst->opcode != spv::OpConstant || inst->wordCount != 4) return false;
  value = operands(*inst)[2];
  return true;
}

const SpirvVariable* SpirvModule::variable(uint32_t id) const {
  // A linear search in declaration order; null also covers ids that belong to something other than
  // a global variable.
  for (const SpirvVariable& v : variables_)
    if (v.id == id) return &v;
  return nullptr;
}

}  // namespace d3dc
