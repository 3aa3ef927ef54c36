// The effect source parser: a recursive descent over the tokens of the whole
// .fx file.  Technique, pass and state-object blocks become descriptions and
// are blanked out of the HLSL (newlines kept); declarations at the top level
// are recorded as the effect's variables and left in the HLSL; a syntax error
// is reported as file(line): error: message.
// Parser sections: token access; top level (declarations, constant buffers,
// state objects, techniques and passes).
#include "effect_source.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "state_assignments.h"
#include "tokenizer.h"

namespace fxc {
namespace {


// Walks the token list with a single cursor, pos_, and fills out_ on the way. A block method
// starts with the cursor on the block's keyword and, on success, leaves it just behind the block.
// On a syntax error it returns early with ok_ false, which ends the loop in run. A state object or
// technique is stored only after its whole block has been read.
class Parser {
 public:
  Parser(const std::string& text, const std::string& fileName, EffectSource& out, std::string& errors)
      : file_(fileName), out_(out), errors_(errors), tokens_(tokenize(text)) {
    // Starts as a full copy. Blanking overwrites characters in place and never changes the length,
    // so the begin and end offsets of the tokens stay valid here.
    out_.hlsl = text;
  }

  // Each call of topLevel consumes at least one token or fails, so the loop comes to an end.
  bool run() {
    while (!at(TokenKind::End) && ok_) topLevel();
    return ok_;
  }

 private:
  // ---- token access ----
  const Token& peek(size_t ahead = 0) const {
    // Looking past the end gives the last token. The list must therefore never be empty, and its
    // last token must be End, because the loops stop on that kind.
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool at(TokenKind kind) const { return peek().kind == kind; }
  bool atText(const char* text) const { return peek().kind != TokenKind::End && peek().text == text; }
  const Token& next() {
    const Token& t = peek();
    // The cursor stays on the last token, so further calls at the end keep returning it instead of
    // running off the list.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  // Consumes the token only when it matches. Otherwise the cursor stays put and the error carries
  // the line of the token found instead.
  bool expect(const char* text) {
    if (!atText(text)) return fail(peek().line, std::string("expected '") + text + "' before '" + peek().text + "'");
    next();
    return true;
  }
  bool identifier(std::string& out) {
    if (!at(TokenKind::Identifier)) return fail(peek().line, "expected a name before '" + peek().text + "'");
    out = next().text;
    return true;
  }
  // Records just the first error, since later ones are often consequences of it. The constant
  // false result lets callers report and leave in one return statement.
  bool fail(int line, const std::string& message) {
    if (ok_) errors_ += file_ + "(" + std::to_string(line) + "): error: " + message + "\n";
    ok_ = false;
    return false;
  }
  // Blanks text[begin, end) in the HLSL, keeping newlines so line numbers stay.
  void blank(size_t begin, size_t end) {
    for (size_t i = begin; i < end && i < out_.hlsl.size(); ++i)
      if (out_.hlsl[i] != '\n') out_.hlsl[i] = ' ';
  }
  // Skips a balanced {...}, (...) or [...] group starting at the current token.
  void skipGroup() {
    // Counts the three bracket kinds together without pairing them: (a[1]) goes through depths 1,
    // 2, 1 and 0. The cursor must be on an opening bracket, and an unclosed group stops at End.
    int depth = 0;
    do {
      const Token& t = next();
      if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
      else if (t.text == "}" || t.text == ")" || t.text == "]") --depth;
      if (t.kind == TokenKind::End) return;
    } while (depth > 0);
  }

  // ---- top level ----
  void topLevel() {
    const Token& t = peek();
    // These words are recognised only as the first token of a statement. Whatever starts
    // differently is treated as plain HLSL and stays in the text.
    if (t.kind == TokenKind::Identifier) {
      if (t.text == "technique11" || t.text == "technique10" || t.text == "technique") return technique();
      if (t.text == "SamplerState" || t.text == "SamplerComparisonState") return samplerState();
      if (t.text == "BlendState") return stateBlock(fx::StateKind::Blend);
      if (t.text == "DepthStencilState") return stateBlock(fx::StateKind::DepthStencil);
      if (t.text == "RasterizerState") return stateBlock(fx::StateKind::Rasterizer);
      if (t.text == "cbuffer" || t.text == "tbuffer") return constantBuffer();
    }
    declarationOrFunction();
  }

  // A top-level statement: a global variable (recorded), a struct, or a function (skipped).
  void declarationOrFunction() {
    // Remembered so that recordGlobal can read the statement again from its first token once the
    // semicolon is found.
    size_t start = pos_;
    while (!at(TokenKind::End)) {
      if (atText("(")) {  // a function or an initialiser call: skip to the end of the statement
        skipGroup();
        if (atText(":")) {  // function semantic
          // Steps over the colon and then the semantic's name, as in ": SV_Target".
          next();
          next();
        }
        // A body straight after the parentheses makes this a function, which ends without a
        // semicolon and records nothing.
        if (atText("{")) return skipGroup();
        // Other parentheses, as in register(t0), max(1, 2) or [maxvertexcount(3)], do not end the
        // statement, so the scan goes on.
        continue;
      }
      if (atText("{")) {  // struct body or initialiser list
        skipGroup();
        continue;
      }
      if (atText(";")) {
        // The range excludes the semicolon. Struct definitions arrive here too and are turned away
        // by recordGlobal.
        recordGlobal(start, pos_);
        next();
        return;
      }
      if (atText("}")) {  // stray: let the shader compiler report it
        next();
        return;
      }
      next();
    }
  }

  // [modifiers] type name [ [N] ] [: register(...)] [= ...]
  void recordGlobal(size_t begin, size_t end) {
    size_t i = begin;
    auto text = [&](size_t k) -> const std::string& { return tokens_[k].text; };
    // Modifiers may come in any order and number; the first other word is taken as the type.
    while (i < end && (text(i) == "uniform" || text(i) == "row_major" || text(i) == "column_major" ||
                       text(i) == "shared" || text(i) == "extern"))
      ++i;
    if (i >= end) return;
    // Static and const globals cannot be set from outside the shader, and struct and typedef
    // statements declare types, so none of them becomes an effect variable.
    if (text(i) == "static" || text(i) == "const" || text(i) == "struct" || text(i) == "typedef") return;
    GlobalDeclaration g;
    // A type that classifyType does not know, such as a user's struct, is passed over without an
    // error.
    if (!classifyType(text(i), g)) return;
    ++i;
    if (i < end && text(i) == "<") {  // Texture2D<float4>
      while (i < end && text(i) != ">") ++i;
      ++i;
    }
    if (i >= end || tokens_[i].kind != TokenKind::Identifier) return;
    g.name = text(i++);
    // Only a literal size is read, so "float4 v[8]" gives 8 elements. In other cases the count
    // stays 0, which stands for a plain variable.
    if (i + 1 < end && text(i) == "[" && tokens_[i + 1].kind == TokenKind::Number)
      g.elements = static_cast<unsigned>(std::strtoul(text(i + 1).c_str(), nullptr, 0));
    out_.globals.push_back(g);
  }

  // Fills kind, scalar type and shape from the type's name. On false, g may be partly filled, and
  // the caller drops it.
  static bool classifyType(const std::string& type, GlobalDeclaration& g) {
    if (type == "Texture2D" || type == "Texture2DArray" || type == "Texture1D" || type == "Texture3D" ||
        type == "TextureCube") {
      g.kind = fx::VariableKind::Texture;
      return true;
    }
    if (type == "SamplerState" || type == "SamplerComparisonState") {
      g.kind = fx::VariableKind::Sampler;
      return true;
    }
    static const struct { const char* name; unsigned scalar; } kScalars[] = {
        {"float", 0}, {"int", 1}, {"uint", 2}, {"bool", 3}, {"dword", 2}};
    // Splits the name into a scalar prefix and a shape: float4x4 leaves "4x4" for 4 rows and 4
    // columns, float3 leaves "3" for 1 row and 3 columns, and a bare float keeps the 1 by 1
    // default.
    for (const auto& s : kScalars) {
      size_t n = strlen(s.name);
      if (type.compare(0, n, s.name) != 0) continue;
      std::string rest = type.substr(n);
      g.scalarType = s.scalar;
      if (rest.empty()) return true;
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
        g.columns = rest[0] - '0';
        return true;
      }
      if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' &&
          rest[2] <= '4') {
        g.rows = rest[0] - '0';
        g.columns = rest[2] - '0';
        return true;
      }
      // The prefix matched but the rest is no shape, as with int64_t, so the name is not one of
      // these types.
      return false;
    }
    if (type == "matrix") {
      g.rows = g.columns = 4;
      return true;
    }
    if (type == "vector") {
      g.columns = 4;
      return true;
    }
    return false;
  }

  // cbuffer Name [: register(bN)] { declarations };  -- the members are effect variables.
  void constantBuffer() {
    // The block is not blanked, because the shader compiler needs it; the members are merely
    // copied out as variables.
    next();
    std::string name;
    if (!identifier(name)) return;
    while (!atText("{") && !at(TokenKind::End)) next();
    if (!expect("{")) return;
    while (!atText("}") && !at(TokenKind::End) && ok_) {
      size_t start = pos_;
      while (!atText(";") && !atText("}") && !at(TokenKind::End)) next();
      // Members go through the same reading as top-level globals. The range ends at the semicolon
      // or, for an unfinished last member, at the closing brace.
      recordGlobal(start, pos_);
      if (atText(";")) next();
    }
    expect("}");
    if (atText(";")) next();
  }

  // SamplerState Name [: register(sN)] [{ assignments }] ;  -- the block is blanked, the declaration stays.
  void samplerState() {
    next();
    GlobalDeclaration g;
    g.kind = fx::VariableKind::Sampler;
    if (!identifier(g.name)) return;
    // Recorded whether or not a state block follows, since a sampler without one is still a
    // variable.
    out_.globals.push_back(g);
    while (!atText("{") && !atText(";") && !at(TokenKind::End)) next();
    if (atText("{")) {
      fx::StateObject state;
      state.kind = fx::StateKind::Sampler;
      state.name = g.name;
      // Blanking starts at the brace, so "SamplerState s : register(s0) { ... };" keeps its name,
      // register and semicolon for the shaders that use it.
      size_t begin = peek().begin;
      if (!stateAssignments(state)) return;
      // stateAssignments has just consumed the closing brace, so the token before the cursor is
      // that brace.
      blank(begin, tokens_[pos_ - 1].end);
      out_.states.push_back(state);
    }
    expect(";");
  }

  // BlendState Name { assignments };  -- removed from the HLSL entirely.
  void stateBlock(fx::StateKind kind) {
    // Taken before the keyword is consumed, so that the keyword is blanked together with the rest.
    size_t begin = peek().begin;
    next();
    fx::StateObject state;
    state.kind = kind;
    if (!identifier(state.name)) return;
    if (!atText("{")) return void(fail(peek().line, "expected '{' after state object '" + state.name + "'"));
    if (!stateAssignments(state)) return;
    if (!expect(";")) return;
    blank(begin, tokens_[pos_ - 1].end);
    out_.states.push_back(state);
  }

  // { Name [ [i] ] = value ; ... }
  bool stateAssignments(fx::StateObject& state) {
    // Reads the assignments up to the closing brace and then applies them in one go. On success
    // the cursor is behind the brace.
    if (!expect("{")) return false;
    std::vector<StateAssignment> assignments;
    while (!atText("}")) {
      if (at(TokenKind::End)) return fail(peek().line, "unterminated state block '" + state.name + "'");
      StateAssignment a;
      a.line = peek().line;
      if (!identifier(a.name)) return false;
      if (atText("[")) {
        next();
        // "BlendEnable[1] = TRUE" stores index 1; base 0 also accepts a hexadecimal number.
        a.index = static_cast<int>(std::strtol(next().text.c_str(), nullptr, 0));
        if (!expect("]")) return false;
      }
      if (!expect("=")) return false;
      while (!atText(";") && !at(TokenKind::End) && !atText("}")) a.value.push_back(next());
      if (!expect(";")) return false;
      assignments.push_back(std::move(a));
    }
    next();  // '}'
    std::string error;
    int line = 0;
    // The message and line come back without the file name, which fail puts in front.
    if (!applyStateAssignments(state, assignments, error, line)) return fail(line, error);
    return true;
  }

  // technique11 Name { pass Name { statements } ... }
  void technique() {
    size_t begin = peek().begin;
    next();
    TechniqueSource t;
    if (!identifier(t.name)) return;
    if (!expect("{")) return;
    while (!atText("}")) {
      if (at(TokenKind::End)) return void(fail(peek().line, "unterminated technique '" + t.name + "'"));
      if (!atText("pass")) return void(fail(peek().line, "expected 'pass' in technique '" + t.name + "'"));
      next();
      PassSource p;
      // The line of the pass name, which buildEffect quotes when a state object is unknown.
      p.line = peek().line;
      if (!identifier(p.name)) return;
      if (!expect("{")) return;
      while (!atText("}")) {
        if (at(TokenKind::End) || !ok_) return void(fail(peek().line, "unterminated pass '" + p.name + "'"));
        if (!passStatement(p)) return;
      }
      next();
      t.passes.push_back(std::move(p));
    }
    next();
    if (atText(";")) next();
    // Covers the keyword through the closing brace, or through the semicolon if one follows.
    blank(begin, tokens_[pos_ - 1].end);
    out_.techniques.push_back(std::move(t));
  }

  // Reads one call up to its semicolon. A stage of 0 or more marks the shader calls, which share
  // one branch; the others are told apart by name.
  bool passStatement(PassSource& p) {
    int line = peek().line;
    std::string call;
    if (!identifier(call)) return false;
    int stage = -1;
    if (call == "SetVertexShader") stage = fx::kVertexStage;
    else if (call == "SetGeometryShader") stage = fx::kGeometryStage;
    else if (call == "SetPixelShader") stage = fx::kPixelStage;
    if (!expect("(")) return false;
    if (stage >= 0) {
      // Set before the argument is read, so NULL leaves this flag true and hasShader false.
      p.setsShader[stage] = true;
      if (atText("NULL") || atText("0")) {
        next();
      } else {
        ShaderReference& s = p.shader[stage];
        s.line = line;
        if (!atText("CompileShader")) return fail(line, call + " needs CompileShader(profile, Entry()) or NULL");
        next();
        // For CompileShader(vs_5_0, Main()) the last two parentheses close Main and CompileShader.
        // The one closing the outer call is left for the shared check at the end.
        if (!expect("(") || !identifier(s.profile) || !expect(",") || !identifier(s.entry) || !expect("(") ||
            !expect(")") || !expect(")"))
          return false;
        p.hasShader[stage] = true;
      }
    } else if (call == "SetBlendState") {
      if (!stateName(p.blendState) || !expect(",")) return false;
      std::vector<Token> value;
      int depth = 0;
      // Only a comma at depth 0 ends the factor, so the commas inside float4(0, 0, 0, 0) are
      // collected with it.
      while (!at(TokenKind::End) && !(depth == 0 && atText(","))) {
        if (atText("(")) ++depth;
        if (atText(")")) --depth;
        value.push_back(next());
      }
      if (!floats4(value, p.blendFactor, line) || !expect(",")) return false;
      p.sampleMask = static_cast<unsigned>(std::strtoul(next().text.c_str(), nullptr, 0));
    } else if (call == "SetDepthStencilState") {
      if (!stateName(p.depthStencilState) || !expect(",")) return false;
      p.stencilRef = static_cast<unsigned>(std::strtoul(next().text.c_str(), nullptr, 0));
    } else if (call == "SetRasterizerState") {
      if (!stateName(p.rasterizerState)) return false;
    } else {
      return fail(line, "unsupported pass statement '" + call + "'");
    }
    return expect(")") && expect(";");
  }

  // A state object's name, or NULL (kept as the empty name: the default state).
  bool stateName(std::string& out) {
    if (atText("NULL")) {
      next();
      // The word itself is stored, because buildEffect treats it as a request for the default
      // state and an empty name as no call at all.
      out = "NULL";
      return true;
    }
    return identifier(out);
  }

  bool floats4(const std::vector<Token>& v, float out[4], int line) {
    // float4(a, b, c, d)
    if (v.size() < 3 || v[0].text != "float4" || v[1].text != "(" || v.back().text != ")")
      return fail(line, "expected float4(...) as the blend factor");
    int n = 0;
    std::string number;
    for (size_t i = 2; i < v.size(); ++i) {
      // The closing parenthesis is the last token and ends the fourth component, just as commas
      // end the first three.
      if (v[i].text == "," || i + 1 == v.size()) {
        if (n >= 4) return fail(line, "too many blend factor components");
        out[n++] = std::strtof(number.c_str(), nullptr);
        number.clear();
      } else {
        // Pieces are joined, so a minus sign held in its own token still reaches strtof in front
        // of its number.
        number += v[i].text;
      }
    }
    return n == 4 || fail(line, "the blend factor needs four components");
  }

  // The references refer to the caller's objects, which must outlive the parser; parseEffectSource
  // keeps it local for the one call.
  const std::string& file_;
  EffectSource& out_;
  std::string& errors_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  // Never returns to true after the first error.
  bool ok_ = true;
};

}  // namespace

bool parseEffectSource(const std::string& text, const std::string& fileName, EffectSource& out,
                       std::string& errors) {
  // Clears results of an earlier call, while errors is left alone and only appended to.
  out = EffectSource{};
  Parser parser(text, fileName, out, errors);
  return parser.run();
}

}  // namespace fxc
