/*
 * Holds a hive in memory as nested keys and finds, adds and removes keys and values by name.
 * Subkeys stay sorted under CompareNames so that a binary search finds them, while values stay in
 * creation order and are scanned. A path is split into names first and then walked from the root,
 * one name at a time. No locking is done here, so callers must serialise changes to a shared tree.
 */
#include "kernel/registry_tree.h"

#include <algorithm>
#include <chrono>

#include "kernel/errors.h"
#include "kernel/registry.h"

namespace vs::kernel::registry {

namespace {
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Letters fold to upper case and bytes compare unsigned, so "ab" sorts before "a_" (0x42 against
// 0x5F) and non-ASCII bytes sort after ASCII ones. A name that is a prefix of the other comes
// first. Subkey lists are sorted by this order, so changing it would break searches in existing
// ones.
int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Fold(a[i]));
    const auto cb = static_cast<unsigned char>(Fold(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A null or empty path gives no names, which stands for the root. In "a\b\" nothing is left after
// the second separator and the loop ends, while "a\\b" yields an empty name and is refused. After
// a failure names may still hold the leading parts.
DWORD SplitKeyPath(const char* path, std::vector<std::string>& names) {
  names.clear();
  if (!path || !*path) return ERROR_SUCCESS;
  if (*path == '\\') return ERROR_BAD_PATHNAME;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t sep = rest.find('\\');
    std::string_view name = rest.substr(0, sep);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  if (names.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

uint64_t FileTimeNow() {
  using namespace std::chrono;
  constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kEpochDelta + static_cast<uint64_t>(since1970) / 100;
}

namespace {
// Gives the first key that is not less than n: the match if there is one, else the place to insert
// it. Both uses rely on the sorted order.
auto LowerBound(const std::vector<std::unique_ptr<KeyNode>>& keys, std::string_view n) {
  return std::lower_bound(keys.begin(), keys.end(), n,
                          [](const std::unique_ptr<KeyNode>& k, std::string_view v) { return CompareNames(k->name, v) < 0; });
}
}  // namespace

KeyNode* KeyNode::FindSubkey(std::string_view n) const {
  auto it = LowerBound(subkeys, n);
  return (it != subkeys.end() && SameName((*it)->name, n)) ? it->get() : nullptr;
}

KeyNode* KeyNode::AddSubkey(std::string n, uint64_t newId, uint64_t time) {
  auto node = std::make_unique<KeyNode>();
  node->name = std::move(n);
  node->id = newId;
  node->lastWrite = time;
  // Searches by node->name because n has been moved from. The returned pointer survives later
  // insertions, since the vector moves only the owning pointers and not the nodes.
  auto it = LowerBound(subkeys, node->name);
  return subkeys.insert(it, std::move(node))->get();
}

bool KeyNode::RemoveSubkey(std::string_view n) {
  auto it = LowerBound(subkeys, n);
  if (it == subkeys.end() || !SameName((*it)->name, n)) return false;
  subkeys.erase(it);
  return true;
}

const RegValue* KeyNode::FindValue(std::string_view n) const {
  for (const auto& v : values) {
    if (SameName(v.name, n)) return &v;
  }
  return nullptr;
}

RegValue* KeyNode::FindValue(std::string_view n) {
  return const_cast<RegValue*>(static_cast<const KeyNode*>(this)->FindValue(n));
}

bool KeyNode::RemoveValue(std::string_view n) {
  auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return SameName(v.name, n); });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

KeyTree::KeyTree() : root_(std::make_unique<KeyNode>()) { root_->id = 1; }

const KeyNode* KeyTree::Find(const std::vector<std::string>& path) const {
  const KeyNode* node = root_.get();
  for (const auto& name : path) {
    node = node->FindSubkey(name);
    if (!node) return nullptr;
  }
  return node;
}

KeyNode* KeyTree::Find(const std::vector<std::string>& path) {
  return const_cast<KeyNode*>(static_cast<const KeyTree*>(this)->Find(path));
}

// With only a present, the path a, b, c adds b and c with consecutive ids and one shared time, and
// updates the last write of a and b because their subkey lists changed. An empty path returns the
// root.
KeyNode* KeyTree::FindOrCreate(const std::vector<std::string>& path, bool& created) {
  created = false;
  KeyNode* node = root_.get();
  const uint64_t now = FileTimeNow();
  for (const auto& name : path) {
    KeyNode* next = node->FindSubkey(name);
    if (!next) {
      next = node->AddSubkey(name, nextId_++, now);
      node->lastWrite = now;
      created = true;
    } else {
      created = false;
    }
    node = next;
  }
  return node;
}

}  // namespace vs::kernel::registry

namespace vs::kernel::registry {

DWORD MakeValueData(DWORD type, const BYTE* data, DWORD size, std::vector<BYTE>& out) {
  if (size && !data) return ERROR_INVALID_PARAMETER;
  // Far above any value this system writes; keeps a bad size from exhausting memory.
  constexpr DWORD kMaxData = 64u << 20;
  if (size > kMaxData) return ERROR_INVALID_PARAMETER;
  out.assign(data, data + size);
  switch (type) {
    case REG_NONE:
    case REG_BINARY:
      return ERROR_SUCCESS;
    case REG_DWORD:
      return size == 4 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    case REG_QWORD:
      return size == 8 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    case REG_SZ:
    case REG_EXPAND_SZ:
      if (out.empty() || out.back() != 0) out.push_back(0);
      return ERROR_SUCCESS;
    case REG_MULTI_SZ:
      // Empty data becomes two nulls, and "a" becomes "a" plus two: one ends the string, the other
      // ends the list.
      if (out.empty() || out.back() != 0) out.push_back(0);
      if (out.size() < 2 || out[out.size() - 2] != 0) out.push_back(0);
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace vs::kernel::registry
