/*
 * Builds input layouts and matches them to vertex shaders. Creation translates the caller's
 * element descriptions into LayoutElements, then checks them against the input signature parsed
 * from the shader bytecode; the object is allocated only once every check has passed. At draw time
 * resolve matches the stored elements to the shader actually in use, by semantic name and index,
 * and keeps the result in a small ring of cache entries. A reference it returns therefore holds
 * only until a later resolve reuses that entry.
 */
#include "input_layout.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "own_object.h"
#include "shaders.h"

namespace d3d11 {

namespace {

// Changes only ASCII letters, so the result does not depend on the locale as std::toupper's would,
// and negative char values pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Returns the first match, which is the only one because translateElements refuses duplicate
// semantics. The pointer refers into the vector and is valid only while that is unchanged.
const LayoutElement* findElement(const std::vector<LayoutElement>& elements,
                                 const d3dc::SignatureElement& input) {
  for (const LayoutElement& element : elements)
    if (element.semanticIndex == input.semanticIndex &&
        sameSemantic(element.semanticName, input.semanticName))
      return &element;
  return nullptr;
}

// Appends to out as it goes, so on failure out still holds the elements before the refused one;
// create simply drops its local vector in that case.
HRESULT translateElements(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                          std::vector<LayoutElement>& out) {
  if (count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT || (count > 0 && elements == nullptr)) {
    report("CreateInputLayout: %u elements (at most %d)", count,
           D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT);
    return E_INVALIDARG;
  }
  // The byte just past the element last declared in each slot, which is where an appended element
  // goes.
  UINT slotEnd[gpu::kMaxVertexStreams] = {};
  // -1 marks a slot no element has used yet; afterwards it holds 0 for per-vertex or 1 for
  // per-instance data.
  int slotClass[gpu::kMaxVertexStreams];
  for (int& c : slotClass) c = -1;
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& in = elements[i];
    if (in.SemanticName == nullptr || in.SemanticName[0] == '\0') {
      report("CreateInputLayout: element %u has no semantic name", i);
      return E_INVALIDARG;
    }
    LayoutElement element;
    // Stored in upper case so that the duplicate test further down can compare names with plain
    // ==.
    for (const char* c = in.SemanticName; *c != '\0'; ++c) element.semanticName += upper(*c);
    element.semanticIndex = in.SemanticIndex;
    if (!(formatUses(in.Format) & kUseVertex)) {
      report("CreateInputLayout: element %s%u has unsupported format %s", in.SemanticName,
             in.SemanticIndex, formatName(in.Format));
      return E_INVALIDARG;
    }
    element.format = texelFormatOf(in.Format);
    // Has to come before slotClass and slotEnd are indexed by the slot, as both arrays have
    // kMaxVertexStreams entries.
    if (in.InputSlot >= UINT(gpu::kMaxVertexStreams)) {
      report("CreateInputLayout: element %s%u uses input slot %u (slots 0 to %d are offered)",
             in.SemanticName, in.SemanticIndex, in.InputSlot, gpu::kMaxVertexStreams - 1);
      return E_INVALIDARG;
    }
    element.slot = in.InputSlot;
    if (in.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA &&
        in.InputSlotClass != D3D11_INPUT_PER_INSTANCE_DATA) {
      report("CreateInputLayout: element %s%u has unknown classification %d", in.SemanticName,
             in.SemanticIndex, int(in.InputSlotClass));
      return E_INVALIDARG;
    }
    element.perInstance = in.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
    if (!element.perInstance && in.InstanceDataStepRate != 0) {
      report("CreateInputLayout: per-vertex element %s%u has a step rate", in.SemanticName,
             in.SemanticIndex);
      return E_INVALIDARG;
    }
    // A slot is stepped either per vertex or per instance as a whole, and perInstanceSlots_ has a
    // single bit for it, so all its elements must agree.
    if (slotClass[element.slot] >= 0 && slotClass[element.slot] != int(element.perInstance)) {
      report("CreateInputLayout: slot %u mixes per-vertex and per-instance elements", element.slot);
      return E_INVALIDARG;
    }
    slotClass[element.slot] = int(element.perInstance);
    // With a 12-byte format and then an 8-byte one, both appended to slot 0, the offsets are 0 and
    // 12 and slotEnd becomes 20. An explicit offset moves the end too: 16 bytes placed at 32 put
    // the next appended element at 48.
    element.offset = in.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[element.slot]
                                                                          : in.AlignedByteOffset;
    if (element.offset % 4 != 0) {
      report("CreateInputLayout: element %s%u has unaligned offset %u", in.SemanticName,
             in.SemanticIndex, element.offset);
      return E_INVALIDARG;
    }
    slotEnd[element.slot] = element.offset + gpu::formatInfo(element.format).bytesPerTexel;
    for (const LayoutElement& other : out) {
      if (other.semanticIndex == element.semanticIndex &&
          other.semanticName == element.semanticName) {
        report("CreateInputLayout: semantic %s%u appears twice", in.SemanticName, in.SemanticIndex);
        return E_INVALIDARG;
      }
    }
    out.push_back(std::move(element));
  }
  return S_OK;
}

}  // namespace

// The sizes are compared first, so the loop can index b with a's range.
bool sameSemantic(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Clears *out before any check, so a failed call never leaves an old pointer there. The elements
// are validated before the bytecode is parsed, so a faulty element is reported first.
HRESULT InputLayout::create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements,
                            UINT numElements, const void* shaderBytecode, SIZE_T bytecodeLength,
                            InputLayout** out) {
  if (out != nullptr) *out = nullptr;
  std::vector<LayoutElement> translated;
  HRESULT valid = translateElements(elements, numElements, translated);
  if (FAILED(valid)) return valid;

  if (shaderBytecode == nullptr || bytecodeLength == 0) {
    report("CreateInputLayout: no vertex shader code to check the layout against");
    return E_INVALIDARG;
  }
  d3dc::ShaderContainer container;
  std::string error;
  if (!d3dc::parseShaderContainer(shaderBytecode, bytecodeLength, container, error)) {
    report("CreateInputLayout: invalid shader code: %s", error.c_str());
    return E_INVALIDARG;
  }
  if (container.reflection.kind != d3dc::ShaderKind::Vertex) {
    report("CreateInputLayout: the shader code is not a vertex shader");
    return E_INVALIDARG;
  }
  // System values need no element, since they do not come from a vertex buffer. Elements that the
  // shader does not read are accepted.
  for (const d3dc::SignatureElement& input : container.reflection.inputs) {
    if (input.systemValue) continue;
    if (findElement(translated, input) == nullptr) {
      report("CreateInputLayout: the vertex shader reads %s%u, which the layout lacks",
             input.semanticName.c_str(), input.semanticIndex);
      return E_INVALIDARG;
    }
  }
  // A null out asks for validation only: S_FALSE says that the arguments were good but nothing was
  // created.
  if (out == nullptr) return S_FALSE;
  *out = new InputLayout(device, std::move(translated));
  return S_OK;
}

// The loop reads elements_, because the parameter has already been moved from. Per-instance
// elements in slots 1 and 3 give the mask 0b1010.
InputLayout::InputLayout(Device* device, std::vector<LayoutElement> elements)
    : DeviceChild(device), elements_(std::move(elements)) {
  for (const LayoutElement& element : elements_)
    if (element.perInstance) perInstanceSlots_ |= 1u << element.slot;
}

HRESULT InputLayout::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11InputLayout;
  return answerInterface(static_cast<ID3D11InputLayout*>(this), known, object);
}

// Failed matches are cached as well, so a repeated lookup returns valid == false without searching
// or reporting again. Unused entries carry shaderId 0, so a shader's id must not be 0 or it would
// hit one of them.
const ResolvedInputs& InputLayout::resolve(const ShaderCode& vertexShader) {
  for (const ResolvedInputs& entry : cache_)
    if (entry.shaderId == vertexShader.id) return entry;

  // Entries are replaced in turn, whatever their last use: with 8 entries, the ninth different
  // shader overwrites the first.
  ResolvedInputs& entry = cache_[nextCacheEntry_];
  nextCacheEntry_ = (nextCacheEntry_ + 1) % kCacheEntries;
  // The reset is needed because the entry may hold another shader's attribute count and stream
  // bits, to which the loop below adds.
  entry = ResolvedInputs();
  entry.shaderId = vertexShader.id;
  entry.valid = true;
  for (const d3dc::SignatureElement& input : vertexShader.reflection.inputs) {
    if (input.systemValue || input.location < 0) continue;
    const LayoutElement* element = findElement(elements_, input);
    // The count test also keeps the write below inside the fixed attributes array.
    if (element == nullptr || entry.attributeCount == gpu::kMaxVertexAttributes) {
      report("Draw: the input layout lacks %s%u, which the vertex shader reads",
             input.semanticName.c_str(), input.semanticIndex);
      entry.valid = false;
      return entry;
    }
    gpu::VertexAttribute& attribute = entry.attributes[entry.attributeCount++];
    attribute.location = input.location;
    attribute.stream = int(element->slot);
    attribute.offset = element->offset;
    attribute.format = element->format;
    // Attributes that share a slot set the same bit, so Draw checks each buffer once.
    entry.requiredStreams |= 1u << element->slot;
  }
  return entry;
}

InputLayout* asInputLayout(ID3D11InputLayout* layout) { return ownObject<InputLayout>(layout); }

}  // namespace d3d11
