/*
 * Splits one line of script text into tokens: Tokenize() looks at the first character of each
 * token and hands strings to ReadString() and numbers to ReadNumber(), which move the shared index
 * past what they read. Escapes and number values are decoded here, so later code works with
 * finished text and 32-bit values. Malformed input throws CompileError with the location passed in
 * for the line.
 */
#include <cctype>

#include "token.h"

namespace vs::rc {

namespace {

// The casts matter: the character functions are undefined for negative values, which bytes of
// UTF-8 text have where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a quoted string starting at line[i] == '"'; advances i past the closing quote.
std::string ReadString(std::string_view line, size_t& i, const SourceLocation& where) {
  std::string out;
  ++i;
  while (true) {
    if (i >= line.size()) throw CompileError(where, "unterminated string");
    char c = line[i++];
    if (c == '"') {
      // A doubled quote stands for one quote character.
      if (i < line.size() && line[i] == '"') {
        out += '"';
        ++i;
        continue;
      }
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the string cannot have been
    // closed on this line.
    if (i >= line.size()) throw CompileError(where, "unterminated string");
    char e = line[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      // Takes at most two digits, so "\x414" is the byte 0x41 followed by the character '4'.
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && i < line.size() && HexDigit(line[i]) >= 0) value = value * 16 + HexDigit(line[i++]), ++digits;
        if (!digits) throw CompileError(where, "bad \\x escape in string");
        out += static_cast<char>(value);
        break;
      }
      default:
        // Octal, at most three digits with the first one already read: "\101" gives 1, then 8,
        // then 65, the letter A, and "\0" gives a NUL that stays in the text.
        if (e >= '0' && e <= '7') {
          int value = e - '0', digits = 1;
          while (digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7') value = value * 8 + (line[i++] - '0'), ++digits;
          out += static_cast<char>(value);
        } else {
          throw CompileError(where, std::string("unknown escape \\") + e + " in string");
        }
    }
  }
}

// Expects line[i] to be a digit. The suffix L is remembered in isLong, because it later decides
// whether inline data and version values take 32 bits instead of 16; U is accepted without effect.
Token ReadNumber(std::string_view line, size_t& i, const SourceLocation& where) {
  Token t;
  t.kind = TokenKind::Number;
  t.where = where;
  size_t start = i;
  uint64_t value = 0;
  if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    i += 2;
    size_t digits = i;
    while (i < line.size() && HexDigit(line[i]) >= 0) value = value * 16 + HexDigit(line[i++]);
    if (i == digits) throw CompileError(where, "bad hexadecimal number");
  } else {
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) value = value * 10 + (line[i++] - '0');
  }
  while (i < line.size() && (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) {
    if (line[i] == 'L' || line[i] == 'l') t.isLong = true;
    ++i;
  }
  // A number must not run into a name: "12ab" fails here with "bad number '12a'" instead of
  // becoming two tokens.
  if (i < line.size() && IsIdentChar(line[i])) throw CompileError(where, "bad number '" + std::string(line.substr(start, i + 1 - start)) + "'");
  if (value > 0xFFFFFFFFull) throw CompileError(where, "number too large");
  t.value = static_cast<uint32_t>(value);
  t.text = std::string(line.substr(start, i - start));
  return t;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Returns the tokens in order; an empty or blank line gives an empty list. Each token carries a
// copy of the line's location for later error messages.
std::vector<Token> Tokenize(std::string_view line, const SourceLocation& where) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    t.where = where;
    // The prefix has to be dropped before the identifier test below, which would otherwise take
    // the L as a name.
    if ((c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"') ++i, c = '"';  // wide strings are UTF-8 too
    if (c == '"') {
      t.kind = TokenKind::String;
      t.text = ReadString(line, i, where);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      t = ReadNumber(line, i, where);
    } else if (IsIdentStart(c)) {
      size_t start = i;
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      t.kind = TokenKind::Identifier;
      t.text = std::string(line.substr(start, i - start));
    } else {
      // Two-character operators are tried first, so "<<" is one token and not two. A lone '=' is
      // in neither list and is refused.
      static constexpr std::string_view kTwo[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
      t.kind = TokenKind::Punct;
      for (auto two : kTwo)
        if (line.substr(i, 2) == two) t.text = std::string(two);
      if (t.text.empty()) {
        if (std::string_view("{},|&()+-~!*/%<>^").find(c) == std::string_view::npos)
          throw CompileError(where, std::string("unexpected character '") + c + "'");
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace vs::rc
