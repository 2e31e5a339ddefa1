// An open registry key: a path seen through the layers of its root (the user's classes over the
// machine's over the built-in ones, for HKEY_CLASSES_ROOT), with the access it was opened for.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/handles.h"
#include "kernel/registry.h"
#include "kernel/registry_store.h"

namespace vs::kernel::registry {

struct ViewLayer {
  std::shared_ptr<KeyStore> store;
  std::vector<std::string> base;  // where the root's key sits in the store
};

// What a predefined root shows, top layer first, and which layer takes its writes.
struct KeyView {
  std::vector<ViewLayer> layers;
  size_t writeLayer = 0;
  bool usersRoot = false;  // HKEY_USERS: its one subkey stands for HKEY_CURRENT_USER
};

struct KeyInfo {
  DWORD subkeys = 0;
  DWORD maxSubkeyLength = 0;
  DWORD values = 0;
  DWORD maxValueNameLength = 0;
  DWORD maxValueLength = 0;
  uint64_t lastWrite = 0;
};

// Access rights the platform defines for keys (and the standard ones they include).
constexpr DWORD kRightDelete = 0x00010000;
constexpr DWORD kRightsWriting = 0x0002 | 0x0004 | 0x0020 | kRightDelete | 0x00040000 | 0x00080000;

class RegistryKey : public KernelObject {
 public:
  static constexpr size_t kMaxLayers = 3;

  // A predefined root: never deleted, opened with all access.
  static std::shared_ptr<RegistryKey> Root(KeyView view);

  ObjectKind Kind() const override { return ObjectKind::RegistryKey; }
  bool ClosedByCloseHandle() const override { return false; }

  // Each returns ERROR_SUCCESS or an error number. A key deleted while open answers
  // ERROR_KEY_DELETED; a right it was not opened with, ERROR_ACCESS_DENIED.
  DWORD OpenSubkey(const std::vector<std::string>& path, REGSAM access, std::shared_ptr<RegistryKey>& out);
  DWORD CreateSubkey(const std::vector<std::string>& path, REGSAM access, std::shared_ptr<RegistryKey>& out,
                     DWORD& disposition);
  // `size` in: the buffer's size; out: the value's size. A null `data` asks for the size only.
  DWORD QueryValue(std::string_view name, DWORD* type, BYTE* data, DWORD* size);
  DWORD SetValue(std::string_view name, DWORD type, const BYTE* data, DWORD size);
  DWORD DeleteValue(std::string_view name);
  DWORD EnumSubkey(DWORD index, std::string& name, uint64_t& lastWrite);
  DWORD EnumValue(DWORD index, RegValue& value);
  DWORD QueryInfo(KeyInfo& info);
  // Deletes a subkey (the key itself for an empty path); without `withTree` one that has subkeys is
  // refused. With `withTree` and an empty path, empties the key instead.
  DWORD DeleteSubkey(const std::vector<std::string>& path, bool withTree);
  DWORD CheckAlive();
  bool IsUsersRoot() const { return view_.usersRoot && path_.empty(); }

 private:
  RegistryKey(KeyView view, std::vector<std::string> path, REGSAM granted, bool root);

  // The key's node in layer `i` of `tree` if it is still the one that was opened, else null.
  const KeyNode* Resolve(size_t i, const KeyTree& tree) const;
  KeyNode* Resolve(size_t i, KeyTree& tree) const;
  // Runs `fn` on each layer in which the key exists; tells whether any did.
  DWORD EachLayer(bool& any, FunctionRef<DWORD(size_t, const KeyNode&)> fn);
  // Changes the key's node in the write layer, creating it there when another layer holds the key.
  DWORD WriteNode(FunctionRef<DWORD(KeyTree&, KeyNode&, bool&)> fn);
  DWORD Grant(REGSAM requested, REGSAM& granted);
  std::shared_ptr<RegistryKey> Child(const std::vector<std::string>& path, REGSAM granted) const;
  bool Has(REGSAM right) const { return (granted_ & right) == right; }

  const KeyView view_;
  const std::vector<std::string> path_;
  const REGSAM granted_;
  const bool root_;
  std::array<std::atomic<uint64_t>, kMaxLayers> ids_{};  // per layer, the id seen at open; 0: not there
};

}  // namespace vs::kernel::registry
