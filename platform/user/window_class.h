// Registered window classes of the process.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "user/windows.h"

namespace vs::user {

class WindowClass {
 public:
  WindowClass(const WNDCLASSEX& wc, ATOM atom);

  const std::string& Name() const { return name_; }
  ATOM Atom() const { return atom_; }
  HINSTANCE Instance() const { return info_.hInstance; }
  bool IsGlobal() const { return (info_.style & CS_GLOBALCLASS) != 0; }
  WNDPROC Procedure() const { return info_.lpfnWndProc; }
  int WindowExtraBytes() const { return info_.cbWndExtra; }
  // The class as registered, its strings pointing at the class's own copies.
  const WNDCLASSEX& Info() const { return info_; }

  std::atomic<int> windows{0};

 private:
  std::string name_;
  std::string menuName_;
  ATOM atom_;
  WNDCLASSEX info_;
};

// A class name as callers pass it: a string or MAKEINTATOM(atom).
struct ClassKey {
  explicit ClassKey(LPCSTR name);
  bool Valid() const { return atom != 0 || !name.empty(); }
  bool Matches(const WindowClass& cls) const;
  ATOM atom = 0;
  std::string name;
};

class ClassRegistry {
 public:
  static ClassRegistry& Instance();

  // Null with the last error set on failure.
  std::shared_ptr<WindowClass> Register(const WNDCLASSEX& wc);
  bool Unregister(const ClassKey& key, HINSTANCE instance);
  std::shared_ptr<WindowClass> Find(const ClassKey& key, HINSTANCE instance) const;

 private:
  std::shared_ptr<WindowClass> FindLocked(const ClassKey& key, HINSTANCE instance) const;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WindowClass>> classes_;
  ATOM nextAtom_ = 0xC000;
};

}  // namespace vs::user
