/*
 * Scans effect source once, left to right, into a flat token list that ends with an End token at
 * the input's size. Whitespace, comments and preprocessor lines yield no tokens, but their
 * newlines still advance the line count. Malformed text is not reported here: an unclosed string
 * or comment simply stops at a line end or the end of input.
 */
#include "tokenizer.h"

#include <cctype>

namespace fxc {

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> tokens;
  size_t i = 0;
  int line = 1;
  bool lineStart = true;
  auto push = [&](TokenKind kind, size_t begin, size_t end) {
    tokens.push_back(Token{kind, s.substr(begin, end - begin), line, begin, end});
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // Only whitespace may precede the '#' on its line. A backslash before the newline carries the
    // directive on to the next line.
    if (c == '#' && lineStart) {  // preprocessor line: left to the shader compiler
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
          ++line;
          ++i;
        }
        ++i;
      }
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      // An unclosed comment leaves the loop at most one byte short of the end, so i + 2 is clamped
      // to the size.
      i = i + 2 <= s.size() ? i + 2 : s.size();
      continue;
    }
    size_t begin = i;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      push(TokenKind::Identifier, begin, i);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Letters belong to the number, so 1.5f and 0x1F are one token. A sign joins only after e or
      // E: 1e-3 is one token, 1-3 is three.
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                              ((s[i] == '-' || s[i] == '+') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        ++i;
      push(TokenKind::Number, begin, i);
    } else if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"' && s[i] != '\n') ++i;
      if (i < s.size() && s[i] == '"') ++i;
      push(TokenKind::String, begin, i);
    } else {
      ++i;
      push(TokenKind::Punct, begin, i);
    }
  }
  tokens.push_back(Token{TokenKind::End, "", line, s.size(), s.size()});
  return tokens;
}

}  // namespace fxc
