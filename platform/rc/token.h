// Tokens of a resource script and the lexer that splits one logical line into them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compile_error.h"

namespace vs::rc {

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;    // identifier, punctuation, or the decoded bytes of a string
  uint32_t value = 0;  // numbers
  bool isLong = false; // number written with an L suffix
  SourceLocation where;

  bool Is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
  bool IsPunct(std::string_view t) const { return Is(TokenKind::Punct, t); }
};

// Splits a line (comments already removed) into tokens; throws CompileError on a malformed one.
std::vector<Token> Tokenize(std::string_view line, const SourceLocation& where);

// Case-insensitive ASCII comparison, as keywords and names are matched.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view s);

}  // namespace vs::rc
