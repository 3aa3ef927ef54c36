// A small tokenizer for effect sources: identifiers, numbers, strings and
// punctuation, with comments and preprocessor lines skipped.  Each token keeps
// its byte range so effect blocks can be blanked out of the HLSL in place.
#pragma once

#include <string>
#include <vector>

namespace fxc {

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  int line = 0;
  size_t begin = 0;  // byte offset of the first character
  size_t end = 0;    // byte offset past the last character
};

std::vector<Token> tokenize(const std::string& text);

}  // namespace fxc
