// Where a hive's tree lives: a file shared between processes, or the layer's built-in table.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "kernel/registry_tree.h"

namespace vs::kernel::registry {

// A non-owning reference to a callable, so that a read costs no allocation.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f) : object_(&f), call_([](void* o, Args... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...); }) {}
  R operator()(Args... a) const { return call_(object_, std::forward<Args>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

using ReadFn = FunctionRef<DWORD(const KeyTree&)>;
// Sets `changed` when it modified the tree; it must leave the tree untouched when it fails.
using WriteFn = FunctionRef<DWORD(KeyTree&, bool& changed)>;

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Runs `fn` on the current tree; returns its result or the error of loading the tree.
  virtual DWORD Read(ReadFn fn) = 0;
  // Runs `fn` on the current tree and stores the result for every process to see.
  virtual DWORD Write(WriteFn fn) = 0;
  virtual bool Writable() = 0;
};

// A hive file. Reads use the tree cached from the file and cost one stat: the cached version's
// descriptor stays open, so its inode cannot be reused and an unchanged device, inode, size and
// modification time mean an unchanged file (files are only ever replaced, never changed in place).
// Writes lock "<file>.lock", re-read, change the tree, write "<file>.tmp", sync it and rename it over
// the file. A damaged file is renamed to "<file>.damaged-<UTC time>" and reported, and the call that
// met it fails with ERROR_REGISTRY_CORRUPT; the hive is then empty.
class HiveFile : public KeyStore {
 public:
  // `mode` is the permission of a new file; with `createFolder` a missing folder is created (0700).
  HiveFile(std::string path, int mode, bool createFolder);
  ~HiveFile() override;

  DWORD Read(ReadFn fn) override;
  DWORD Write(WriteFn fn) override;
  bool Writable() override;

  const std::string& Path() const { return path_; }

 private:
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeSec = 0;
    long mtimeNsec = 0;
  };

  DWORD Refresh(bool haveFileLock);
  DWORD SetAside(int fd, const Stamp& damaged, bool haveFileLock);
  DWORD Save();
  void Pin(int fd, const Stamp& stamp);

  const std::string path_;
  const std::string folder_;
  const int mode_;
  const bool createFolder_;
  std::mutex mutex_;
  KeyTree tree_;
  bool valid_ = false;
  Stamp stamp_;
  int pinnedFd_ = -1;
};

// The layer's own keys: kept in memory, read-only to callers.
class BuiltinStore : public KeyStore {
 public:
  DWORD Read(ReadFn fn) override;
  DWORD Write(WriteFn fn) override;
  bool Writable() override { return false; }

  DWORD Add(const std::vector<std::string>& path, const char* valueName, DWORD type, const void* data, DWORD size);

 private:
  std::shared_mutex mutex_;
  KeyTree tree_;
};

// Writes a debug line about the registry.
void RegistryDebugLine(const std::string& text);

}  // namespace vs::kernel::registry
