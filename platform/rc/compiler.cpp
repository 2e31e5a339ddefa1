/*
 * Runs the compilation from script to finished files. CompileToBlock() preprocesses, parses and
 * lays out the block in memory, turning exceptions into one error text; Compile() then writes the
 * C++ source and, if asked, the dependency file. Nothing is written until the whole script has
 * compiled.
 */
#include "compiler.h"

#include <filesystem>
#include <fstream>

#include "block_writer.h"
#include "cpp_emitter.h"
#include "parser.h"
#include "preprocessor.h"

namespace vs::rc {

namespace {

std::string EscapeForDepfile(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Writes beside the target and renames, so a failed run never leaves half a source behind.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
  std::string temporary = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, since Windows does not rename a file
    // that is still open this way.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      error = path + ": cannot write";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool CompileToBlock(const std::string& script, const std::vector<std::string>& includeDirs,
                    std::vector<uint8_t>& block, std::string& error, std::vector<std::string>* filesRead) {
  Preprocessor preprocessor(includeDirs);
  try {
    ResourceSet set;
    Parser(preprocessor.Run(script), preprocessor, set).Parse();
    block = WriteBlock(set.Finish());
  } catch (const CompileError& e) {
    error = e.Where().file + ":" + std::to_string(e.Where().line) + ": " + e.what();
    return false;
  } catch (const std::exception& e) {
    // Errors without a place in a script, such as running out of memory, are reported against the
    // main script.
    error = script + ": " + e.what();
    return false;
  }
  if (filesRead) filesRead->assign(preprocessor.FilesRead().begin(), preprocessor.FilesRead().end());
  return true;
}

bool Compile(const CompileOptions& options, std::string& error) {
  std::vector<uint8_t> block;
  std::vector<std::string> files;
  if (!CompileToBlock(options.script, options.includeDirs, block, error, &files)) return false;
  if (!WriteWhole(options.output, EmitCppSource(block, std::filesystem::path(options.script).filename().string()), error))
    return false;
  if (options.depfile.empty()) return true;
  std::string deps = EscapeForDepfile(options.output) + ":";
  for (const auto& f : files) deps += " \\\n  " + EscapeForDepfile(f);
  deps += "\n";
  return WriteWhole(options.depfile, deps, error);
}

}  // namespace vs::rc
