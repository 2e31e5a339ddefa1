// The resources a script defines, keyed by type, name and language, before they are laid out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "compile_error.h"

namespace vs::rc {

// A numeric id or an upper-case name.
struct ResourceKey {
  bool named = false;
  uint16_t id = 0;
  std::string name;

  auto Tie() const { return std::tie(named, id, name); }
  bool operator<(const ResourceKey& o) const { return Tie() < o.Tie(); }
  bool operator==(const ResourceKey& o) const { return Tie() == o.Tie(); }
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

class ResourceSet {
 public:
  // Throws CompileError on a second resource with the same type, name and language.
  void Add(Resource resource, const SourceLocation& where);
  void AddString(uint16_t id, uint16_t language, std::string text, const SourceLocation& where);

  // Every resource, string tables grouped into their bundles, in key order.
  std::vector<Resource> Finish() const;

 private:
  using Key = std::tuple<ResourceKey, ResourceKey, uint16_t>;
  std::map<Key, Resource> resources_;
  // (bundle, language) -> 16 strings, and which slots were defined.
  std::map<std::pair<uint16_t, uint16_t>, std::array<std::string, 16>> bundles_;
  std::map<std::pair<uint16_t, uint16_t>, std::array<bool, 16>> defined_;
};

}  // namespace vs::rc
