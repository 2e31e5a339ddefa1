/*
 * Carries out the operations on an open registry key, looking its path up in the stores each time
 * instead of keeping node pointers. Queries go through EachLayer from the top layer down, and the
 * first layer with an answer ends the walk; listings gather from all layers and hide repeated
 * names. Changes touch the write layer only, through WriteNode when the key may first have to be
 * created there. The ids noted at open tell the opened key from a later one of the same name, so a
 * deleted key is reported and not silently swapped.
 */
#include "kernel/registry_key.h"

#include <algorithm>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/registry.h"

namespace vs::kernel::registry {

namespace {

// Internal answer of a layer that does not hold what was asked.
constexpr DWORD kNotHere = 0xFFFFFFFFu;

constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;
// Grant drops both view flags and nothing else reads them here, so 32-bit and 64-bit callers see
// the same keys.
constexpr DWORD kWow64 = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// Follows the first `count` names down from `node`; null as soon as one is missing or when `node`
// is null, so calls can be nested. A count of 0 gives `node` itself.
const KeyNode* WalkFrom(const KeyNode* node, const std::vector<std::string>& names, size_t count) {
  for (size_t i = 0; i < count && node; ++i) node = node->FindSubkey(names[i]);
  return node;
}

struct NamedEntry {
  std::string name;
  uint64_t lastWrite;
};

// Subkey names of every layer, merged: one entry per name, in name order, spelled as the top layer.
void MergeNames(std::vector<NamedEntry>& names) {
  // The sort must be stable: entries arrive top layer first, and std::unique keeps the first of
  // equal names, which is how the top layer's spelling and time win.
  std::stable_sort(names.begin(), names.end(),
                   [](const NamedEntry& a, const NamedEntry& b) { return CompareNames(a.name, b.name) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const NamedEntry& a, const NamedEntry& b) { return SameName(a.name, b.name); }),
              names.end());
}

}  // namespace

RegistryKey::RegistryKey(KeyView view, std::vector<std::string> path, REGSAM granted, bool root)
    : view_(std::move(view)), path_(std::move(path)), granted_(granted), root_(root) {}

// The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<RegistryKey> RegistryKey::Root(KeyView view) {
  return std::shared_ptr<RegistryKey>(new RegistryKey(std::move(view), {}, KEY_ALL_ACCESS, true));
}

// The new key starts with all its ids at 0; the caller fills in those it has found. Only an empty
// path from a root yields a root again, so a key that is not a root has at least one name in
// path_.
std::shared_ptr<RegistryKey> RegistryKey::Child(const std::vector<std::string>& path, REGSAM granted) const {
  std::vector<std::string> full = path_;
  full.insert(full.end(), path.begin(), path.end());
  const bool root = root_ && path.empty();
  return std::shared_ptr<RegistryKey>(new RegistryKey(view_, std::move(full), granted, root));
}

// Looks the key up by path, then compares ids: a key opened with id 7, deleted and created again
// as id 9 gives null, not the new key. An id of 0 accepts whatever node is there, which serves
// roots and keys that appeared in this layer after the open.
const KeyNode* RegistryKey::Resolve(size_t i, const KeyTree& tree) const {
  const auto& base = view_.layers[i].base;
  const KeyNode* node = WalkFrom(WalkFrom(&tree.Root(), base, base.size()), path_, path_.size());
  if (!node) return nullptr;
  const uint64_t id = ids_[i].load(std::memory_order_relaxed);
  return (id == 0 || id == node->id) ? node : nullptr;
}

KeyNode* RegistryKey::Resolve(size_t i, KeyTree& tree) const {
  // The cast is sound because the node belongs to the tree that was passed in as non-const.
  return const_cast<KeyNode*>(Resolve(i, static_cast<const KeyTree&>(tree)));
}

// `fn` returns kNotHere to go on to the next layer; any other result, or a store's own error,
// stops the walk. A final kNotHere is for the callers to translate: with `any` set, or for a root,
// the item is missing, otherwise the key itself is gone.
DWORD RegistryKey::EachLayer(bool& any, FunctionRef<DWORD(size_t, const KeyNode&)> fn) {
  any = false;
  for (size_t i = 0; i < view_.layers.size(); ++i) {
    const DWORD result = view_.layers[i].store->Read([&](const KeyTree& tree) -> DWORD {
      const KeyNode* node = Resolve(i, tree);
      if (!node) return kNotHere;
      any = true;
      return fn(i, *node);
    });
    if (result != kNotHere) return result;
  }
  return kNotHere;
}

DWORD RegistryKey::CheckAlive() {
  if (root_) return ERROR_SUCCESS;
  bool any = false;
  const DWORD result = EachLayer(any, [](size_t, const KeyNode&) -> DWORD { return ERROR_SUCCESS; });
  if (result != kNotHere) return result;
  return ERROR_KEY_DELETED;
}

// Generic bits become key rights: 0x40000000 turns into KEY_WRITE, 0x00020006, which is refused
// when the write layer's hive is read-only. MAXIMUM_ALLOWED alone is not refused there, since it
// falls back to KEY_READ, which shares no bit with kRightsWriting.
DWORD RegistryKey::Grant(REGSAM requested, REGSAM& granted) {
  const bool writable = view_.layers[view_.writeLayer].store->Writable();
  granted = requested & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed | kWow64);
  if (requested & (kGenericRead | kGenericExecute)) granted |= KEY_READ;
  if (requested & kGenericWrite) granted |= KEY_WRITE;
  if (requested & kGenericAll) granted |= KEY_ALL_ACCESS;
  if (requested & kMaximumAllowed) granted |= writable ? KEY_ALL_ACCESS : KEY_READ;
  // A hive the process may not write (the machine's, without the rights) refuses write access.
  return (granted & kRightsWriting) && !writable ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Looks in every layer, not just the first that has the key, because the new key needs its id from
// each. `out` is set only on success.
DWORD RegistryKey::OpenSubkey(const std::vector<std::string>& path, REGSAM access,
                              std::shared_ptr<RegistryKey>& out) {
  REGSAM granted = 0;
  if (const DWORD error = Grant(access, granted)) return error;
  auto child = Child(path, granted);
  bool anyParent = false;
  bool found = false;
  for (size_t i = 0; i < view_.layers.size(); ++i) {
    const DWORD error = view_.layers[i].store->Read([&](const KeyTree& tree) -> DWORD {
      const KeyNode* node = Resolve(i, tree);
      if (!node) return ERROR_SUCCESS;
      anyParent = true;
      const KeyNode* sub = WalkFrom(node, path, path.size());
      if (sub) {
        found = true;
        child->ids_[i] = sub->id;
      }
      return ERROR_SUCCESS;
    });
    if (error) return error;
  }
  if (!found) return (anyParent || root_) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  // A reopened root keeps ids of 0, so it goes on following its path whichever node stands there.
  if (child->root_) {
    for (auto& id : child->ids_) id = 0;
  }
  out = std::move(child);
  return ERROR_SUCCESS;
}

DWORD RegistryKey::WriteNode(FunctionRef<DWORD(KeyTree&, KeyNode&, bool&)> fn) {
  const size_t w = view_.writeLayer;
  // A key opened where it existed only in lower layers gets its own node in the write layer.
  if (!root_ && ids_[w] == 0) {
    // With no id to compare in the write layer, only the other layers can tell whether the key
    // still exists. Without this check, a write through a deleted key would bring it back.
    if (const DWORD error = CheckAlive()) return error;
  }
  return view_.layers[w].store->Write([&](KeyTree& tree, bool& changed) -> DWORD {
    KeyNode* node = nullptr;
    if (root_ || ids_[w] == 0) {
      std::vector<std::string> full = view_.layers[w].base;
      full.insert(full.end(), path_.begin(), path_.end());
      bool created = false;
      node = tree.FindOrCreate(full, created);
      // From now on the key is tied to this node, and later writes take the Resolve path below.
      if (!root_) ids_[w] = node->id;
      const DWORD error = fn(tree, *node, changed);
      // `fn` may assign `changed` itself, as CreateSubkey does, so the creation of the key's own
      // node is added afterwards.
      changed = changed || created;
      return error;
    }
    node = Resolve(w, tree);
    if (!node) return ERROR_KEY_DELETED;
    return fn(tree, *node, changed);
  });
}

DWORD RegistryKey::CreateSubkey(const std::vector<std::string>& path, REGSAM access,
                                std::shared_ptr<RegistryKey>& out, DWORD& disposition) {
  DWORD error = OpenSubkey(path, access, out);
  // A key found in any layer is opened as it is, with no node made in the write layer; WriteNode
  // makes one at the first write. An empty path names this key itself, so there is nothing to
  // create.
  if (error != ERROR_FILE_NOT_FOUND || path.empty()) {
    if (!error) disposition = REG_OPENED_EXISTING_KEY;
    return error;
  }
  if (!Has(KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  REGSAM granted = 0;
  if ((error = Grant(access, granted))) return error;
  auto child = Child(path, granted);
  bool created = false;
  uint64_t id = 0;
  error = WriteNode([&](KeyTree& tree, KeyNode& node, bool& changed) -> DWORD {
    const uint64_t now = FileTimeNow();
    KeyNode* at = &node;
    // Creates only the missing part: for A\B with A present, B is added and A gets a new write
    // time. If another process has created the whole path since the open above, nothing changes
    // and the key counts as an existing one.
    for (const auto& name : path) {
      KeyNode* next = at->FindSubkey(name);
      if (!next) {
        if (at->subkeys.size() >= 0xFFFFFFF0u) return ERROR_NOT_ENOUGH_QUOTA;
        next = at->AddSubkey(name, tree.IssueId(), now);
        created = true;
        at->lastWrite = now;
      }
      at = next;
    }
    changed = created;
    id = at->id;
    return ERROR_SUCCESS;
  });
  if (error) return error;
  child->ids_[view_.writeLayer] = id;
  disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  out = std::move(child);
  return ERROR_SUCCESS;
}

// The topmost layer holding the name answers, even when the buffer is too small. For a 6-byte
// value and a 4-byte buffer, `type` is filled in, `size` becomes 6 and no data is copied. A
// non-null `data` needs a non-null `size`.
DWORD RegistryKey::QueryValue(std::string_view name, DWORD* type, BYTE* data, DWORD* size) {
  if (!Has(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  bool any = false;
  const DWORD result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    const RegValue* value = node.FindValue(name);
    if (!value) return kNotHere;
    const auto need = static_cast<DWORD>(value->data.size());
    if (type) *type = value->type;
    if (data) {
      const DWORD room = *size;
      *size = need;
      if (room < need) return ERROR_MORE_DATA;
      if (need) std::memcpy(data, value->data.data(), need);
    } else if (size) {
      *size = need;
    }
    return ERROR_SUCCESS;
  });
  if (result != kNotHere) return result;
  return (any || root_) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

DWORD RegistryKey::SetValue(std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  if (!Has(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // ReadText refuses longer names, so storing one would make the hive unreadable at the next
  // parse.
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes;
  // The data is prepared before the store is entered, so a refused value changes nothing.
  if (const DWORD error = MakeValueData(type, data, size, bytes)) return error;
  return WriteNode([&](KeyTree&, KeyNode& node, bool& changed) -> DWORD {
    // An existing value keeps its place and the spelling of its name; a new one goes to the end,
    // which keeps values in creation order.
    if (RegValue* value = node.FindValue(name)) {
      value->type = type;
      value->data = std::move(bytes);
    } else {
      node.values.push_back(RegValue{std::string(name), type, std::move(bytes)});
    }
    node.lastWrite = FileTimeNow();
    changed = true;
    return ERROR_SUCCESS;
  });
}

DWORD RegistryKey::DeleteValue(std::string_view name) {
  if (!Has(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const size_t w = view_.writeLayer;
  // Uses the store directly and not WriteNode, which would create the key in the write layer just
  // to find no value in it. Once the value is removed, one of the same name in a lower layer shows
  // through again.
  DWORD result = view_.layers[w].store->Write([&](KeyTree& tree, bool& changed) -> DWORD {
    KeyNode* node = Resolve(w, tree);
    if (!node || !node->RemoveValue(name)) return kNotHere;
    node->lastWrite = FileTimeNow();
    changed = true;
    return ERROR_SUCCESS;
  });
  if (result != kNotHere) return result;
  // Not in the write layer: a lower layer's value cannot be deleted through this view.
  bool any = false;
  result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    return node.FindValue(name) ? ERROR_ACCESS_DENIED : kNotHere;
  });
  if (result != kNotHere) return result;
  return (any || root_) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// The list is built afresh for each call, so indexes shift when keys change in between: with A, B
// and C, deleting A makes index 1 give C.
DWORD RegistryKey::EnumSubkey(DWORD index, std::string& name, uint64_t& lastWrite) {
  if (!Has(KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::vector<NamedEntry> names;
  size_t layersSeen = 0;
  bool any = false;
  DWORD result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    ++layersSeen;
    for (const auto& sub : node.subkeys) names.push_back({sub->name, sub->lastWrite});
    return kNotHere;
  });
  if (result != kNotHere) return result;
  if (!any && !root_) return ERROR_KEY_DELETED;
  // One layer's subkeys are already unique and in name order.
  if (layersSeen > 1) MergeNames(names);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  name = std::move(names[index].name);
  lastWrite = names[index].lastWrite;
  return ERROR_SUCCESS;
}

DWORD RegistryKey::EnumValue(DWORD index, RegValue& value) {
  if (!Has(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // Each layer's values in their order, after the ones of the layers above that it does not repeat.
  std::vector<RegValue> seen;
  bool any = false;
  bool done = false;
  DWORD result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    for (const auto& v : node.values) {
      bool hidden = false;
      for (const auto& s : seen) {
        if (SameName(s.name, v.name)) {
          hidden = true;
          break;
        }
      }
      if (hidden) continue;
      // `seen` holds the visible values passed so far, so its size is the index of this one. With
      // A, B on top and a, C below, index 2 skips a, which A hides, and gives C.
      if (seen.size() == index) {
        value = v;
        done = true;
        return ERROR_SUCCESS;
      }
      // Only the name is needed to hide later duplicates, so the data is not copied.
      seen.push_back(RegValue{v.name, v.type, {}});
    }
    return kNotHere;
  });
  if (done) return ERROR_SUCCESS;
  if (result != kNotHere) return result;
  if (!any && !root_) return ERROR_KEY_DELETED;
  return ERROR_NO_MORE_ITEMS;
}

// Counts and maximum lengths cover what the merged view shows, so a hidden value adds nothing; the
// write time is the latest of all layers. Name lengths are in bytes, without a terminator.
DWORD RegistryKey::QueryInfo(KeyInfo& info) {
  if (!Has(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  info = KeyInfo{};
  std::vector<NamedEntry> names;
  std::vector<NamedEntry> values;
  bool any = false;
  DWORD result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    info.lastWrite = std::max(info.lastWrite, node.lastWrite);
    for (const auto& sub : node.subkeys) names.push_back({sub->name, 0});
    for (const auto& v : node.values) {
      bool hidden = false;
      for (const auto& s : values) hidden = hidden || SameName(s.name, v.name);
      if (hidden) continue;
      values.push_back({v.name, 0});
      info.maxValueNameLength = std::max<DWORD>(info.maxValueNameLength, static_cast<DWORD>(v.name.size()));
      info.maxValueLength = std::max<DWORD>(info.maxValueLength, static_cast<DWORD>(v.data.size()));
    }
    return kNotHere;
  });
  if (result != kNotHere) return result;
  if (!any && !root_) return ERROR_KEY_DELETED;
  MergeNames(names);
  info.subkeys = static_cast<DWORD>(names.size());
  for (const auto& n : names) info.maxSubkeyLength = std::max<DWORD>(info.maxSubkeyLength, static_cast<DWORD>(n.name.size()));
  info.values = static_cast<DWORD>(values.size());
  return ERROR_SUCCESS;
}

DWORD RegistryKey::DeleteSubkey(const std::vector<std::string>& path, bool withTree) {
  // Any one of these rights is enough, unlike Has, which wants every bit it is given.
  if (!(granted_ & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kRightDelete))) return ERROR_ACCESS_DENIED;
  const bool self = path.empty();
  if (self && root_ && !withTree) return ERROR_ACCESS_DENIED;
  const size_t w = view_.writeLayer;
  DWORD result = view_.layers[w].store->Write([&](KeyTree& tree, bool& changed) -> DWORD {
    KeyNode* node = Resolve(w, tree);
    if (!node) return kNotHere;
    if (self && withTree) {
      // Emptying an empty key is a success that leaves `changed` unset and the write time alone.
      if (node->subkeys.empty() && node->values.empty()) return ERROR_SUCCESS;
      node->subkeys.clear();
      node->values.clear();
      node->lastWrite = FileTimeNow();
      changed = true;
      return ERROR_SUCCESS;
    }
    KeyNode* parent = nullptr;
    std::string_view last;
    if (self) {
      const auto& base = view_.layers[w].base;
      // Stops one name short to reach the parent. path_ is not empty here, as roots were turned
      // away above, and Resolve has already shown that the node under the last name is the one
      // that was opened.
      const KeyNode* p = WalkFrom(WalkFrom(&tree.Root(), base, base.size()), path_, path_.size() - 1);
      parent = const_cast<KeyNode*>(p);
      last = path_.back();
    } else {
      parent = const_cast<KeyNode*>(WalkFrom(node, path, path.size() - 1));
      last = path.back();
    }
    const KeyNode* target = parent ? parent->FindSubkey(last) : nullptr;
    if (!target) return kNotHere;
    if (!withTree && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->RemoveSubkey(last);
    parent->lastWrite = FileTimeNow();
    changed = true;
    return ERROR_SUCCESS;
  });
  if (result != kNotHere) return result;
  // The write layer no longer has this key or never had it: if another layer still shows it,
  // deletion is denied, otherwise it is gone.
  if (self) return CheckAlive() ? ERROR_KEY_DELETED : ERROR_ACCESS_DENIED;
  // Not in the write layer: a lower layer's key cannot be deleted through this view.
  bool any = false;
  result = EachLayer(any, [&](size_t, const KeyNode& node) -> DWORD {
    return WalkFrom(&node, path, path.size()) ? ERROR_ACCESS_DENIED : kNotHere;
  });
  if (result != kNotHere) return result;
  return (any || root_) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

}  // namespace vs::kernel::registry
