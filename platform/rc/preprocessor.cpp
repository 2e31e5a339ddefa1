/*
 * Turns a script and its includes into one flat list of macro-expanded tokens. Run() starts
 * ProcessFile(), which strips comments, then sends lines starting with # to Directive() and other
 * active script lines through Tokenize() and Expand() into out_. Directive() updates the shared
 * macros_ table and the file's own condition stack, and calls ProcessFile() again for an include.
 * Work goes strictly line by line, so a macro affects just the lines after its definition. #if
 * expressions have defined() replaced first, are then expanded, and are finally computed by
 * ConditionParser.
 */
#include "preprocessor.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "symbols.h"

namespace vs::rc {

namespace {

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxExpansionDepth = 64;

// Decides by extension alone, ignoring case, whether a file contributes just its directives.
// resource.H counts as a header, script.rc does not.
bool IsCodeHeader(const std::string& path) {
  static const std::set<std::string> kExtensions = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx"};
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 have where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kExtensions.count(ext) > 0;
}

// Replaces comments by spaces (newlines kept, so line numbers stay right), leaving strings alone.
std::string StripComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  enum { Code, Line, Block, Str, Chr } state = Code;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '/' && next == '/') state = Line, ++i, out += "  ";
        else if (c == '/' && next == '*') state = Block, ++i, out += "  ";
        else {
          if (c == '"') state = Str;
          else if (c == '\'') state = Chr;
          out += c;
        }
        break;
      case Line:
        if (c == '\n') state = Code, out += c;
        break;
      case Block:
        if (c == '*' && next == '/') state = Code, ++i, out += "  ";
        else out += c == '\n' ? '\n' : ' ';
        break;
      case Str:
      case Chr:
        out += c;
        // Copies an escaped character together with its backslash, so \" does not end the string.
        // A newline is left for the next round, where it closes an unfinished literal and keeps it
        // from hiding comments on later lines.
        if (c == '\\' && next && next != '\n') out += next, ++i;
        else if ((state == Str && c == '"') || (state == Chr && c == '\'') || c == '\n') state = Code;
        break;
    }
  }
  return out;
}

// Integer expressions of #if, over expanded tokens.
class ConditionParser {
 public:
  // Keeps references to both arguments, so they must live until Parse() returns.
  ConditionParser(const std::vector<Token>& tokens, const SourceLocation& where) : t_(tokens), where_(where) {}

  uint32_t Parse() {
    int64_t v = Or();
    if (i_ != t_.size()) throw CompileError(where_, "unexpected '" + t_[i_].text + "' in #if");
    // Reduced to 0 or 1 while still 64 bits wide, because a result of 4294967296 would become 0 if
    // narrowed to uint32_t.
    return v != 0;
  }

 private:
  bool Accept(std::string_view p) {
    if (i_ < t_.size() && t_[i_].IsPunct(p)) return ++i_, true;
    return false;
  }
  // The right operand is parsed even when v already settles the answer. Its tokens must be
  // consumed, or Parse() would reject them as unexpected. And() does the same.
  int64_t Or() {
    int64_t v = And();
    while (Accept("||")) v = (And() != 0) | (v != 0);
    return v;
  }
  int64_t And() {
    int64_t v = Compare();
    while (Accept("&&")) v = (Compare() != 0) & (v != 0);
    return v;
  }
  // Operands come from BitOr(), so & and | bind tighter than comparisons: 6 & 4 == 4 groups as (6
  // & 4) == 4 and gives 1.
  int64_t Compare() {
    int64_t v = BitOr();
    while (true) {
      if (Accept("==")) v = v == BitOr();
      else if (Accept("!=")) v = v != BitOr();
      else if (Accept("<=")) v = v <= BitOr();
      else if (Accept(">=")) v = v >= BitOr();
      else if (Accept("<")) v = v < BitOr();
      else if (Accept(">")) v = v > BitOr();
      else return v;
    }
  }
  int64_t BitOr() {
    int64_t v = BitAnd();
    while (Accept("|")) v |= BitAnd();
    return v;
  }
  int64_t BitAnd() {
    int64_t v = Sum();
    while (Accept("&")) v &= Sum();
    return v;
  }
  // Looping rather than recursing keeps subtraction left to right: 5 - 2 - 1 is (5 - 2) - 1 = 2.
  int64_t Sum() {
    int64_t v = Unary();
    while (true) {
      if (Accept("+")) v += Unary();
      else if (Accept("-")) v -= Unary();
      else return v;
    }
  }
  int64_t Unary() {
    if (Accept("!")) return !Unary();
    if (Accept("-")) return -Unary();
    if (Accept("~")) return ~Unary();
    if (Accept("(")) {
      int64_t v = Or();
      if (!Accept(")")) throw CompileError(where_, "missing ')' in #if");
      return v;
    }
    if (i_ >= t_.size()) throw CompileError(where_, "incomplete #if expression");
    const Token& t = t_[i_++];
    if (t.kind == TokenKind::Number) return t.value;
    if (t.kind == TokenKind::Identifier) return 0;  // an undefined name counts as 0, as in C
    throw CompileError(where_, "unexpected '" + t.text + "' in #if");
  }

  const std::vector<Token>& t_;
  const SourceLocation& where_;
  size_t i_ = 0;
};

}  // namespace

Preprocessor::Preprocessor(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {
  // Built-in names become ordinary macros, so a script can test, redefine or #undef them.
  for (const auto& [name, value] : BuiltinSymbols()) macros_[std::string(name)] = Tokenize(value, {"<built-in>", 0});
}

std::vector<Token> Preprocessor::Run(const std::string& path) {
  // Clears the tokens but not macros_, so definitions from an earlier Run() on the same object
  // still apply.
  out_.clear();
  ProcessFile(path, {path, 0}, 0);
  return std::move(out_);
}

std::string Preprocessor::Resolve(const std::string& name, const std::string& fromFile) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::path(name).is_absolute()) return fs::is_regular_file(name, ec) ? name : std::string();
  // The including file's folder is searched first, then includeDirs_ in order, and the first match
  // wins. If fromFile has no folder part, this entry is empty and the name is tried relative to
  // the working directory.
  std::vector<fs::path> folders = {fs::path(fromFile).parent_path()};
  for (const auto& dir : includeDirs_) folders.emplace_back(dir);
  for (const auto& folder : folders) {
    fs::path candidate = folder / name;
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  return {};
}

bool Preprocessor::Active(const std::vector<Conditional>& conditions) const {
  // The innermost entry is enough, because Directive() makes it active only when its parent is
  // active too.
  return conditions.empty() || conditions.back().active;
}

void Preprocessor::ProcessFile(const std::string& path, const SourceLocation& includedFrom, int depth) {
  if (depth > kMaxIncludeDepth) throw CompileError(includedFrom, "#include nested too deeply");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CompileError(includedFrom, "cannot open '" + path + "'");
  NoteFileRead(std::filesystem::absolute(path).lexically_normal().string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = StripComments(buffer.str());
  bool header = IsCodeHeader(path);

  // Local to this file, so an #if must close where it opened and an include cannot end its
  // includer's block.
  std::vector<Conditional> conditions;
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    SourceLocation where{path, lineNo};
    // The file is read as binary, so the \r of a Windows line ending must go first, or it would
    // hide a trailing backslash from the check below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') {
      // Directives may continue over backslash-newline.
      while (!line.empty() && line.back() == '\\') {
        line.pop_back();
        std::string more;
        if (!std::getline(lines, more)) break;
        ++lineNo;
        if (!more.empty() && more.back() == '\r') more.pop_back();
        line += more;
      }
      // Called in inactive regions as well, since nested #if and #endif must still be counted. The
      // location is that of the first line, even after continuations.
      Directive(line.substr(first + 1), where, header, depth, conditions);
      continue;
    }
    if (header || !Active(conditions)) continue;
    std::set<std::string> expanding;
    for (Token& t : Expand(Tokenize(line, where), expanding, 0)) out_.push_back(std::move(t));
  }
  if (!conditions.empty()) throw CompileError({path, lineNo}, "missing #endif");
}

void Preprocessor::Directive(const std::string& text, const SourceLocation& where, bool header, int depth,
                             std::vector<Conditional>& conditions) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return;  // a lone '#'
  // Stopping at these characters lets #if(X) and #include<a.h> work without a space. The delimiter
  // stays in rest, where the code below needs it.
  size_t end = text.find_first_of(" \t(\"<", start);
  std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string rest = end == std::string::npos ? std::string() : text.substr(end);
  bool active = Active(conditions);

  auto nameArgument = [&](const char* directive) {
    auto tokens = Tokenize(rest, where);
    if (tokens.size() != 1 || tokens[0].kind != TokenKind::Identifier)
      throw CompileError(where, std::string("#") + directive + " needs one name");
    return tokens[0].text;
  };

  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool value = false;
    // In an inactive region the condition is not evaluated, so errors in it are not raised, but an
    // entry is still pushed for the matching #endif.
    if (active) {
      if (name == "if") value = EvaluateCondition(Tokenize(rest, where), where) != 0;
      else value = (macros_.count(nameArgument(name.c_str())) > 0) == (name == "ifdef");
    }
    conditions.push_back({active, active && value, active && value, false});
    return;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (conditions.empty()) throw CompileError(where, "#" + name + " without #if");
    Conditional& c = conditions.back();
    if (name == "endif") {
      conditions.pop_back();
      return;
    }
    if (c.sawElse) throw CompileError(where, "#" + name + " after #else");
    bool value = false;
    // Once a branch was taken, later #elif conditions are not evaluated. After #if 1, both #elif
    // and #else stay inactive.
    if (c.parentActive && !c.taken) value = name == "else" || EvaluateCondition(Tokenize(rest, where), where) != 0;
    c.sawElse = name == "else";
    c.active = value;
    c.taken = c.taken || value;
    return;
  }
  if (!active) return;

  if (name == "include") {
    std::string arg = rest;
    size_t open = arg.find_first_of("\"<");
    char closeChar = open != std::string::npos && arg[open] == '<' ? '>' : '"';
    size_t close = open == std::string::npos ? std::string::npos : arg.find(closeChar, open + 1);
    if (close == std::string::npos) throw CompileError(where, "#include needs a \"file\" or <file>");
    std::string file = arg.substr(open + 1, close - open - 1);
    std::string found = Resolve(file, where.file);
    if (found.empty() && header) return;  // a shared header's system includes hold nothing for scripts
    if (found.empty()) throw CompileError(where, "cannot find include file '" + file + "'");
    ProcessFile(found, where, depth + 1);
  } else if (name == "define") {
    size_t nameStart = rest.find_first_not_of(" \t");
    size_t nameEnd = nameStart == std::string::npos ? nameStart : rest.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", nameStart);
    if (nameStart == std::string::npos || nameEnd == nameStart) throw CompileError(where, "#define needs a name");
    std::string macro = rest.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    std::string body = nameEnd == std::string::npos ? std::string() : rest.substr(nameEnd);
    // Only a parenthesis directly after the name marks a function-like macro. In #define A (1) the
    // body starts with a space, so it is an ordinary value.
    if (!body.empty() && body[0] == '(') {
      if (header) return;  // function-like macros of shared headers are not ours to use
      throw CompileError(where, "function-like macros are not supported");
    }
    try {
      // The body is stored unexpanded and its names are looked up at each use. An empty body still
      // defines the name, and a second #define replaces the first.
      macros_[macro] = Tokenize(body, where);
    } catch (const CompileError&) {
      if (!header) throw;  // a C++ value (a character literal...) the scripts never use
    }
  } else if (name == "undef") {
    macros_.erase(nameArgument("undef"));
  } else if (name == "pragma") {
    // code_page(65001), once...: scripts are UTF-8 and includes are cheap.
  } else if (name == "error") {
    throw CompileError(where, "#error" + rest);
  } else if (!header) {
    throw CompileError(where, "unknown directive #" + name);
  }
}

std::vector<Token> Preprocessor::Expand(const std::vector<Token>& tokens, std::set<std::string>& expanding, int depth) const {
  if (depth > kMaxExpansionDepth) throw CompileError(tokens.empty() ? SourceLocation{} : tokens[0].where, "macro expansion too deep");
  std::vector<Token> out;
  for (const Token& t : tokens) {
    auto it = t.kind == TokenKind::Identifier ? macros_.find(t.text) : macros_.end();
    // A name already being expanded is left as it is: with A defined as B and B as A, A becomes B,
    // then A, and stops.
    if (it == macros_.end() || expanding.count(t.text)) {
      out.push_back(t);
      continue;
    }
    std::vector<Token> body = it->second;
    // Moves the tokens to the place of use, so later errors point there and not at the #define.
    for (Token& b : body) b.where = t.where;
    expanding.insert(t.text);
    for (Token& e : Expand(body, expanding, depth + 1)) out.push_back(std::move(e));
    // Removed again so that a later use of the same name, beside this one, expands too.
    expanding.erase(t.text);
  }
  return out;
}

uint32_t Preprocessor::EvaluateCondition(std::vector<Token> tokens, const SourceLocation& where) const {
  // defined NAME / defined(NAME) are answered before expansion.
  std::vector<Token> resolved;
  // Expanding first would lose the name: with FOO defined as 1, defined(FOO) would turn into
  // defined(1).
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].Is(TokenKind::Identifier, "defined")) {
      resolved.push_back(tokens[i]);
      continue;
    }
    bool paren = i + 1 < tokens.size() && tokens[i + 1].IsPunct("(");
    size_t n = i + (paren ? 2 : 1);
    if (n >= tokens.size() || tokens[n].kind != TokenKind::Identifier || (paren && (n + 1 >= tokens.size() || !tokens[n + 1].IsPunct(")"))))
      throw CompileError(where, "bad defined() in #if");
    Token v;
    v.kind = TokenKind::Number;
    v.value = macros_.count(tokens[n].text) ? 1 : 0;
    v.where = where;
    resolved.push_back(v);
    // Leaves i on the last token used, the name or the closing parenthesis, and the loop's ++i
    // steps past it.
    i = n + (paren ? 1 : 0);
  }
  std::set<std::string> expanding;
  if (resolved.empty()) throw CompileError(where, "#if needs an expression");
  return ConditionParser(Expand(resolved, expanding, 0), where).Parse();
}

}  // namespace vs::rc
