// The one failure of the compiler: a message tied to a place in a script.
#pragma once

#include <stdexcept>
#include <string>

namespace vs::rc {

struct SourceLocation {
  std::string file;
  int line = 0;
};

// Thrown inside the compiler only; Compile() turns it into "file:line: message".
class CompileError : public std::runtime_error {
 public:
  CompileError(const SourceLocation& where, const std::string& message)
      : std::runtime_error(message), where_(where) {}
  const SourceLocation& Where() const { return where_; }

 private:
  SourceLocation where_;
};

}  // namespace vs::rc
