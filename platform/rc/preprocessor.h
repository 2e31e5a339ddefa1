// The preprocessor of resource scripts: #include, object-like #define and #undef, and
// #if/#ifdef/#ifndef/#elif/#else/#endif with integer expressions and defined(). Comments are removed.
// Included C and C++ headers (.h, .hpp, .c, .cpp, ...) contribute their directives only, so a
// resource.h shared with the code may hold declarations too.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "token.h"

namespace vs::rc {

class Preprocessor {
 public:
  explicit Preprocessor(std::vector<std::string> includeDirs);

  // The tokens of the script at `path` and of what it includes, with macros expanded.
  std::vector<Token> Run(const std::string& path);

  // A file the script names (an include, an icon, ...): beside `fromFile`, then in the include
  // folders. Returns the path found, or an empty string.
  std::string Resolve(const std::string& name, const std::string& fromFile) const;

  // Every file read so far, for the build's dependency file.
  const std::set<std::string>& FilesRead() const { return filesRead_; }
  void NoteFileRead(const std::string& path) { filesRead_.insert(path); }

 private:
  struct Conditional {
    bool parentActive;
    bool active;
    bool taken;
    bool sawElse;
  };

  void ProcessFile(const std::string& path, const SourceLocation& includedFrom, int depth);
  void Directive(const std::string& text, const SourceLocation& where, bool header, int depth,
                 std::vector<Conditional>& conditions);
  bool Active(const std::vector<Conditional>& conditions) const;
  std::vector<Token> Expand(const std::vector<Token>& tokens, std::set<std::string>& expanding, int depth) const;
  uint32_t EvaluateCondition(std::vector<Token> tokens, const SourceLocation& where) const;

  std::vector<std::string> includeDirs_;
  std::map<std::string, std::vector<Token>> macros_;
  std::vector<Token> out_;
  std::set<std::string> filesRead_;
};

}  // namespace vs::rc
