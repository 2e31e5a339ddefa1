// The in-memory form of a hive: a tree of keys holding typed values.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/types.h"

namespace vs::kernel::registry {

// Longest key name component and value name the platform allows, in bytes here.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// Deepest key nesting the platform allows.
constexpr size_t kMaxDepth = 512;

// Case-insensitive (ASCII) comparison of names: <0, 0 or >0.
int CompareNames(std::string_view a, std::string_view b);
inline bool SameName(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }

// Splits "a\b\c" into its names. Fails with ERROR_BAD_PATHNAME on a leading separator or an empty
// name inside, ERROR_INVALID_PARAMETER on a name that is too long; a trailing separator is ignored.
DWORD SplitKeyPath(const char* path, std::vector<std::string>& names);

// The current time as a FILETIME count (100 ns since 1601).
uint64_t FileTimeNow();

struct RegValue {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

class KeyNode {
 public:
  std::string name;
  uint64_t id = 0;  // unique within its hive, never reused: tells a deleted and re-created key apart
  uint64_t lastWrite = 0;
  std::vector<RegValue> values;                   // in creation order
  std::vector<std::unique_ptr<KeyNode>> subkeys;  // in CompareNames order

  KeyNode* FindSubkey(std::string_view n) const;
  // Inserts a new subkey in name order; the name must not be present.
  KeyNode* AddSubkey(std::string n, uint64_t newId, uint64_t time);
  bool RemoveSubkey(std::string_view n);

  const RegValue* FindValue(std::string_view n) const;
  RegValue* FindValue(std::string_view n);
  bool RemoveValue(std::string_view n);
};

// A hive's tree with the counter that issues key ids.
class KeyTree {
 public:
  KeyTree();

  KeyNode& Root() { return *root_; }
  const KeyNode& Root() const { return *root_; }
  uint64_t NextId() const { return nextId_; }
  void SetNextId(uint64_t id) { nextId_ = id; }
  uint64_t IssueId() { return nextId_++; }
  void SetRoot(std::unique_ptr<KeyNode> root) { root_ = std::move(root); }

  // The key at `path`, or null.
  const KeyNode* Find(const std::vector<std::string>& path) const;
  KeyNode* Find(const std::vector<std::string>& path);
  // The key at `path`, created with its missing parents; `created` tells whether the last one was new.
  KeyNode* FindOrCreate(const std::vector<std::string>& path, bool& created);

 private:
  std::unique_ptr<KeyNode> root_;
  uint64_t nextId_ = 2;
};

}  // namespace vs::kernel::registry

namespace vs::kernel::registry {

// Checks a value's type and size and gives the bytes to store: a string without its terminating
// null gets one (two for a multi-string), so what is read back is always terminated.
// ERROR_INVALID_PARAMETER for an unknown type or a DWORD or QWORD of the wrong size.
DWORD MakeValueData(DWORD type, const BYTE* data, DWORD size, std::vector<BYTE>& out);

}  // namespace vs::kernel::registry
