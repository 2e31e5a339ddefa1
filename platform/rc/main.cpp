// VsRc [-I folder]... [--depfile file] -o output.cpp script.rc
#include <cstdio>
#include <string>

#include "compiler.h"

// Returns 0 on success, 1 when the compilation fails and 2 when the command line is wrong.
int main(int argc, char** argv) {
  vs::rc::CompileOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the following argument and moves i past it. A missing one gives an empty string, so a
    // trailing -o ends in the usage message below.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    // The exact match comes first, because the prefix test for "-Ifolder" would also accept a bare
    // "-I".
    if (arg == "-I") options.includeDirs.push_back(value());
    else if (arg.rfind("-I", 0) == 0) options.includeDirs.push_back(arg.substr(2));
    else if (arg == "-o") options.output = value();
    else if (arg == "--depfile") options.depfile = value();
    else if (!arg.empty() && arg[0] != '-' && options.script.empty()) options.script = arg;
    else {
      std::fprintf(stderr, "VsRc: unexpected argument '%s'\n", arg.c_str());
      return 2;
    }
  }
  if (options.script.empty() || options.output.empty()) {
    std::fprintf(stderr, "usage: VsRc [-I folder]... [--depfile file] -o output.cpp script.rc\n");
    return 2;
  }
  std::string error;
  if (!vs::rc::Compile(options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
