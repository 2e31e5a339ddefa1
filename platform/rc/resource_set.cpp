/*
 * Gathers ordinary resources and single strings in separate maps, then Finish() encodes each
 * bundle of 16 strings and merges both into one list in key order.
 */
#include "resource_set.h"

#include "kernel/resource_format.h"
#include "templates.h"

namespace vs::rc {

void ResourceSet::Add(Resource resource, const SourceLocation& where) {
  Key key{resource.type, resource.name, resource.language};
  if (resources_.count(key)) throw CompileError(where, "duplicate resource");
  resources_.emplace(std::move(key), std::move(resource));
}

void ResourceSet::AddString(uint16_t id, uint16_t language, std::string text, const SourceLocation& where) {
  // Bundle numbers start at 1: id 100 goes to bundle (100 >> 4) + 1 = 7, slot 100 & 15 = 4.
  std::pair<uint16_t, uint16_t> key{static_cast<uint16_t>((id >> 4) + 1), language};
  // Tracked apart from the text, because a defined but empty string would otherwise look like an
  // unused slot.
  auto& defined = defined_[key];
  if (defined[id & 15]) throw CompileError(where, "duplicate string id " + std::to_string(id));
  defined[id & 15] = true;
  bundles_[key][id & 15] = std::move(text);
}

std::vector<Resource> ResourceSet::Finish() const {
  std::map<Key, Resource> all = resources_;
  for (const auto& [key, strings] : bundles_) {
    Resource r;
    r.type = {false, static_cast<uint16_t>(vs::kernel::rsrc::kTypeString), {}};
    r.name = {false, key.first, {}};
    r.language = key.second;
    r.data = EncodeStringBundle(strings);
    Key k{r.type, r.name, r.language};
    all.emplace(k, std::move(r));
  }
  std::vector<Resource> out;
  for (auto& [key, r] : all) out.push_back(r);
  return out;
}

}  // namespace vs::rc
