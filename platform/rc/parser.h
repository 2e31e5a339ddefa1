// The statements of a resource script, over the preprocessed tokens, into a ResourceSet.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/resource_format.h"
#include "preprocessor.h"
#include "resource_set.h"
#include "templates.h"

namespace vs::rc {

// Reads one token vector through a single shared position, pos_, and hands what it builds to a
// ResourceSet. Parse() is the one public step after construction. Behind it, the private methods
// fall into token helpers, value readers and statement readers, which share the position, the
// current language_ and sawLong_. The Preprocessor and the ResourceSet are held by reference, so
// both must outlive the parser.
class Parser {
 public:
  // `files` resolves the file names of icons, bitmaps and data files.
  Parser(std::vector<Token> tokens, Preprocessor& files, ResourceSet& out);
  void Parse();

 private:
  // Tokens.
  const Token& Peek(size_t ahead = 0) const;
  const Token& Next();
  bool AcceptPunct(const char* p);
  bool AcceptWord(const char* word);
  bool PeekWord(const char* word, size_t ahead = 0) const;
  void ExpectPunct(const char* p, const char* what);
  void ExpectBegin(const char* what);
  bool AcceptEnd();
  // Must leave by an exception or end the program, since returning from a [[noreturn]] function is
  // undefined behaviour. Callers may therefore omit a return value after it.
  [[noreturn]] void Fail(const std::string& message) const;
  [[noreturn]] void Fail(const Token& at, const std::string& message) const;

  // Values.
  uint32_t Expression();
  uint32_t BitOr();
  uint32_t BitAnd();
  uint32_t Sum();
  uint32_t Product();
  uint32_t Unary();
  bool StartsExpression() const;
  uint32_t StyleList(uint32_t initial);
  uint16_t Word(uint32_t value, const Token& at);
  std::string String(const char* what);
  ResourceKey Key(const char* what);
  vs::kernel::rsrc::NameOrId NameOrOrdinal();
  uint16_t LanguageStatement();
  void SkipMemoryOptions();
  // Takes the language by reference, so a change reaches the caller's variable and can stay apart
  // from language_.
  void ResourceOptions(uint16_t& language);
  std::vector<uint8_t> FileBytes(const std::string& name, const Token& at);

  // Statements.
  void StringTable();
  void Dialog(const ResourceKey& name, bool extended, const SourceLocation& where);
  void Control(vs::kernel::rsrc::DialogTemplate& dialog);
  void Menu(const ResourceKey& name, bool extended, const SourceLocation& where);
  void MenuItems(std::vector<vs::kernel::rsrc::MenuItem>& items, bool extended);
  void Accelerators(const ResourceKey& name, const SourceLocation& where);
  void Toolbar(const ResourceKey& name, const SourceLocation& where);
  void VersionInfo(const ResourceKey& name, const SourceLocation& where);
  void VersionBlock(VersionNode& parent);
  // The length travels beside magic, so the signature may contain zero bytes, where a C string
  // would end.
  void FileResource(const ResourceKey& type, const ResourceKey& name, const char* magic, size_t magicSize,
                    const char* kind, const SourceLocation& where);
  void DataResource(const ResourceKey& type, const ResourceKey& name, const SourceLocation& where);
  std::vector<uint8_t> InlineData();
  void Add(const ResourceKey& type, const ResourceKey& name, uint16_t language, std::vector<uint8_t> data,
           const SourceLocation& where);

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Token end_;
  Preprocessor& files_;
  ResourceSet& out_;
  uint16_t language_ = 0;
  bool sawLong_ = false;  // an L-suffixed number in the current expression
};

}  // namespace vs::rc
