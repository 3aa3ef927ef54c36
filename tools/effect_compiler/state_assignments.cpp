/*
 * Writes the assignments of a state block into the descriptor of a state object. The entry
 * function picks a handler by the object's kind; the handler matches the property name and has the
 * value's tokens converted by a parser for table names, floats or float4. A false result means an
 * unknown property or an unfit value, and the first one stops the work with a message and line.
 * Assignments made before that point remain in the state. Property and table names are compared
 * without regard to case.
 */
#include "state_assignments.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace fxc {
namespace {

// The numbers go into the descriptors unchanged, so they have to agree with the Direct3D 11
// enumeration of the same names.
struct NamedValue {
  const char* name;
  unsigned value;
};

// For the point and linear filters the value is a sum: 0x10 for linear minification, 0x04 for
// linear magnification and 0x01 for linear mips. All three give 0x15.
const NamedValue kFilters[] = {
    {"MIN_MAG_MIP_POINT", 0x00}, {"MIN_MAG_POINT_MIP_LINEAR", 0x01},
    {"MIN_POINT_MAG_LINEAR_MIP_POINT", 0x04}, {"MIN_POINT_MAG_MIP_LINEAR", 0x05},
    {"MIN_LINEAR_MAG_MIP_POINT", 0x10}, {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x11},
    {"MIN_MAG_LINEAR_MIP_POINT", 0x14}, {"MIN_MAG_MIP_LINEAR", 0x15}, {"ANISOTROPIC", 0x55}};
const NamedValue kAddressModes[] = {
    {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRROR_ONCE", 5}};
const NamedValue kComparisons[] = {{"NEVER", 1},     {"LESS", 2},          {"EQUAL", 3},
                                   {"LESS_EQUAL", 4}, {"GREATER", 5},      {"NOT_EQUAL", 6},
                                   {"GREATER_EQUAL", 7}, {"ALWAYS", 8}};
const NamedValue kBlends[] = {
    {"ZERO", 1},          {"ONE", 2},           {"SRC_COLOR", 3},      {"INV_SRC_COLOR", 4},
    {"SRC_ALPHA", 5},     {"INV_SRC_ALPHA", 6}, {"DEST_ALPHA", 7},     {"INV_DEST_ALPHA", 8},
    {"DEST_COLOR", 9},    {"INV_DEST_COLOR", 10}, {"SRC_ALPHA_SAT", 11}, {"BLEND_FACTOR", 14},
    {"INV_BLEND_FACTOR", 15}, {"SRC1_COLOR", 16}, {"INV_SRC1_COLOR", 17}, {"SRC1_ALPHA", 18},
    {"INV_SRC1_ALPHA", 19}};
const NamedValue kBlendOps[] = {
    {"ADD", 1}, {"SUBTRACT", 2}, {"REV_SUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const NamedValue kWriteMasks[] = {{"ZERO", 0}, {"ALL", 1}};
const NamedValue kFillModes[] = {{"WIREFRAME", 2}, {"SOLID", 3}};
const NamedValue kCullModes[] = {{"NONE", 1}, {"FRONT", 2}, {"BACK", 3}};
const NamedValue kStencilOps[] = {{"KEEP", 1},     {"ZERO", 2},     {"REPLACE", 3}, {"INCR_SAT", 4},
                                  {"DECR_SAT", 5}, {"INVERT", 6},   {"INCR", 7},    {"DECR", 8}};
const NamedValue kBooleans[] = {{"TRUE", 1}, {"FALSE", 0}};

// The table's length is deduced from the array, so a new entry needs no other change. When nothing
// matches, out keeps its value.
template <size_t N>
bool lookup(const NamedValue (&table)[N], const std::string& text, unsigned& out) {
  for (const NamedValue& v : table)
    if (strcasecmp(v.name, text.c_str()) == 0) return out = v.value, true;
  return false;
}

bool parseNumber(const Token& t, double& out) {
  if (t.kind != TokenKind::Number) return false;
  const char* begin = t.text.c_str();
  char* end = nullptr;
  std::string text = t.text;
  // strtod would stop at a float suffix and fail the check at the end, so "1.5f" is cut to "1.5".
  // In 0xFF the last letter is a digit and has to stay.
  if (!text.empty() && (text.back() == 'f' || text.back() == 'F') && text.find("0x") != 0) text.pop_back();
  // Taken after the suffix is gone, since shortening the string changes what is to be read.
  begin = text.c_str();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    out = static_cast<double>(std::strtoul(begin, &end, 16));
  else
    out = std::strtod(begin, &end);
  // The whole text must have been used, so a number with stray characters behind it is refused.
  return end != nullptr && *end == '\0';
}

// A value that is one name from a table, or a plain unsigned number.
template <size_t N>
bool enumValue(const NamedValue (&table)[N], const std::vector<Token>& value, unsigned& out) {
  // The value must be a single token. Numbers are not checked against the table, which lets
  // properties with a plain count or mask share this path.
  if (value.size() != 1) return false;
  if (value[0].kind == TokenKind::Identifier) return lookup(table, value[0].text, out);
  double d;
  if (!parseNumber(value[0], d) || d < 0) return false;
  // A fraction is cut off, so 2.7 becomes 2.
  out = static_cast<unsigned>(d);
  return true;
}

bool floatValue(const std::vector<Token>& value, float& out) {
  double d;
  size_t i = 0;
  double sign = 1;
  // A minus sign is a token of its own: "-" and "1.5" move i to 1 and give -1.5.
  if (value.size() == 2 && value[0].text == "-") sign = -1, i = 1;
  // This one test covers both forms, one token without a sign and two with it. An empty value
  // fails here as well.
  if (value.size() != i + 1 || !parseNumber(value[i], d)) return false;
  out = static_cast<float>(sign * d);
  return true;
}

// float4(a, b, c, d)
bool float4Value(const std::vector<Token>& value, float out[4]) {
  if (value.size() < 3 || value[0].text != "float4" || value[1].text != "(" || value.back().text != ")")
    return false;
  // Holds the tokens of the current component, so each may carry its own minus sign.
  std::vector<Token> part;
  int n = 0;
  for (size_t i = 2; i + 1 <= value.size(); ++i) {
    const Token& t = value[i];
    // The closing parenthesis is the last token and completes the final component as a comma does
    // the others.
    if (t.text == "," || i + 1 == value.size()) {
      // The count is tested first, so a fifth component is refused before it could be written past
      // the array. On failure, earlier components may already be stored.
      if (n >= 4 || !floatValue(part, out[n])) return false;
      ++n;
      part.clear();
    } else {
      part.push_back(t);
    }
  }
  return n == 4;
}

bool is(const StateAssignment& a, const char* name) { return strcasecmp(a.name.c_str(), name) == 0; }

// Each branch returns the parser's result directly, so a known property with a bad value fails
// just like an unknown one.
bool applySampler(fx::SamplerDescData& d, const StateAssignment& a) {
  const auto& v = a.value;
  if (is(a, "Filter")) return enumValue(kFilters, v, d.filter);
  if (is(a, "AddressU")) return enumValue(kAddressModes, v, d.addressU);
  if (is(a, "AddressV")) return enumValue(kAddressModes, v, d.addressV);
  if (is(a, "AddressW")) return enumValue(kAddressModes, v, d.addressW);
  if (is(a, "MipLODBias")) return floatValue(v, d.mipLodBias);
  // The boolean table is there for the call's form; a number such as 16 bypasses it and is stored
  // as 16.
  if (is(a, "MaxAnisotropy")) return enumValue(kBooleans, v, d.maxAnisotropy);
  if (is(a, "ComparisonFunc")) return enumValue(kComparisons, v, d.comparisonFunc);
  if (is(a, "BorderColor")) return float4Value(v, d.borderColor);
  if (is(a, "MinLOD")) return floatValue(v, d.minLod);
  if (is(a, "MaxLOD")) return floatValue(v, d.maxLod);
  return false;
}

bool applyBlend(fx::BlendDescData& d, const StateAssignment& a) {
  const auto& v = a.value;
  // Checked before the index is used on the array just below.
  if (a.index < 0 || a.index > 7) return false;
  fx::RenderTargetBlendData& t = d.renderTarget[a.index];
  if (is(a, "AlphaToCoverageEnable")) return enumValue(kBooleans, v, d.alphaToCoverageEnable);
  // Enable and write mask go to the indexed target alone: BlendEnable[1] changes target 1, whereas
  // SrcBlend[1] below reaches all of them.
  if (is(a, "BlendEnable")) return enumValue(kBooleans, v, t.blendEnable);
  if (is(a, "RenderTargetWriteMask")) return enumValue(kBooleans, v, t.renderTargetWriteMask);
  // Without independent blending every target uses target 0's factors; the
  // factors are written to all eight so either reading gives the same result.
  unsigned value = 0;
  // Points to the member to set, so the factors and operations can share one parse and one loop.
  unsigned fx::RenderTargetBlendData::*field = nullptr;
  const NamedValue* table = nullptr;
  if (is(a, "SrcBlend")) field = &fx::RenderTargetBlendData::srcBlend;
  else if (is(a, "DestBlend")) field = &fx::RenderTargetBlendData::destBlend;
  else if (is(a, "SrcBlendAlpha")) field = &fx::RenderTargetBlendData::srcBlendAlpha;
  else if (is(a, "DestBlendAlpha")) field = &fx::RenderTargetBlendData::destBlendAlpha;
  else if (is(a, "BlendOp")) field = &fx::RenderTargetBlendData::blendOp, table = kBlendOps;
  else if (is(a, "BlendOpAlpha")) field = &fx::RenderTargetBlendData::blendOpAlpha, table = kBlendOps;
  else return false;
  // The pointer only tells the operations from the factors. The tables are named again because
  // enumValue needs the real array type to know its length.
  bool ok = table ? enumValue(kBlendOps, v, value) : enumValue(kBlends, v, value);
  if (!ok) return false;
  // Runs after the value has been parsed, so a bad value leaves the targets unchanged.
  for (fx::RenderTargetBlendData& target : d.renderTarget) target.*field = value;
  return true;
}

// Serves both faces: the prefix selects the face and the rest of the name selects the field.
bool applyStencilOp(fx::StencilOpData& s, const StateAssignment& a, const char* prefix) {
  std::string name = a.name;
  size_t n = strlen(prefix);
  // The name must be longer than the prefix, so the remainder is never empty.
  if (name.size() <= n || strncasecmp(name.c_str(), prefix, n) != 0) return false;
  std::string rest = name.substr(n);
  if (strcasecmp(rest.c_str(), "StencilFail") == 0) return enumValue(kStencilOps, a.value, s.failOp);
  if (strcasecmp(rest.c_str(), "StencilDepthFail") == 0) return enumValue(kStencilOps, a.value, s.depthFailOp);
  if (strcasecmp(rest.c_str(), "StencilPass") == 0) return enumValue(kStencilOps, a.value, s.passOp);
  if (strcasecmp(rest.c_str(), "StencilFunc") == 0) return enumValue(kComparisons, a.value, s.func);
  return false;
}

bool applyDepthStencil(fx::DepthStencilDescData& d, const StateAssignment& a) {
  const auto& v = a.value;
  if (is(a, "DepthEnable")) return enumValue(kBooleans, v, d.depthEnable);
  if (is(a, "DepthWriteMask")) return enumValue(kWriteMasks, v, d.depthWriteMask);
  if (is(a, "DepthFunc")) return enumValue(kComparisons, v, d.depthFunc);
  if (is(a, "StencilEnable")) return enumValue(kBooleans, v, d.stencilEnable);
  // Masks are usually given as numbers, so 0xFF is stored as 255.
  if (is(a, "StencilReadMask")) return enumValue(kBooleans, v, d.stencilReadMask);
  if (is(a, "StencilWriteMask")) return enumValue(kBooleans, v, d.stencilWriteMask);
  // A front property with a bad value is also offered to the back face, where the prefix does not
  // match, so the result is still false.
  return applyStencilOp(d.frontFace, a, "Front") || applyStencilOp(d.backFace, a, "Back");
}

bool applyRasterizer(fx::RasterizerDescData& d, const StateAssignment& a) {
  const auto& v = a.value;
  if (is(a, "FillMode")) return enumValue(kFillModes, v, d.fillMode);
  if (is(a, "CullMode")) return enumValue(kCullModes, v, d.cullMode);
  if (is(a, "FrontCounterClockwise")) return enumValue(kBooleans, v, d.frontCounterClockwise);
  if (is(a, "DepthBias")) {
    float f;
    // The bias is read as a float and cut toward zero, so -1.5 becomes -1. The comma expression
    // yields true, because a bias of 0 would otherwise count as a failure.
    return floatValue(v, f) && (d.depthBias = static_cast<int>(f), true);
  }
  if (is(a, "DepthBiasClamp")) return floatValue(v, d.depthBiasClamp);
  if (is(a, "SlopeScaledDepthBias")) return floatValue(v, d.slopeScaledDepthBias);
  if (is(a, "DepthClipEnable")) return enumValue(kBooleans, v, d.depthClipEnable);
  if (is(a, "ScissorEnable")) return enumValue(kBooleans, v, d.scissorEnable);
  if (is(a, "MultisampleEnable")) return enumValue(kBooleans, v, d.multisampleEnable);
  if (is(a, "AntialiasedLineEnable")) return enumValue(kBooleans, v, d.antialiasedLineEnable);
  return false;
}

}  // namespace

bool applyStateAssignments(fx::StateObject& state, const std::vector<StateAssignment>& assignments,
                           std::string& error, int& errorLine) {
  for (const StateAssignment& a : assignments) {
    // Starts as false, so a kind without a case is reported as unsupported.
    bool ok = false;
    switch (state.kind) {
      case fx::StateKind::Sampler: ok = applySampler(state.sampler, a); break;
      case fx::StateKind::Blend: ok = applyBlend(state.blend, a); break;
      case fx::StateKind::DepthStencil: ok = applyDepthStencil(state.depthStencil, a); break;
      case fx::StateKind::Rasterizer: ok = applyRasterizer(state.rasterizer, a); break;
    }
    if (!ok) {
      std::string value;
      // The tokens are joined without spaces, so the message shows a value such as
      // float4(0,0,0,0).
      for (const Token& t : a.value) value += t.text;
      error = "unsupported state assignment '" + a.name + " = " + value + "' in '" + state.name + "'";
      // The parser passes this line on to its own error report; on success, error and errorLine
      // stay as they were.
      errorLine = a.line;
      return false;
    }
  }
  return true;
}

}  // namespace fxc
