// Window properties: named handles per window, names compared without case as atoms are.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/errors.h"
#include "kernel/resources.h"
#include "ui/window_functions.h"

namespace {

// Maps a window to its named handles under one mutex. The handles are stored and returned as plain
// values and never closed here, so they remain the caller's to release.
class PropertyTable {
 public:
  static PropertyTable& Instance() {
    static auto* table = new PropertyTable();
    return *table;
  }

  void Set(HWND hwnd, const std::string& name, HANDLE data) {
    std::lock_guard guard(mutex_);
    // The threshold counts windows, not properties, and sweeping before the insertion spares the
    // new entry the check.
    if (windows_.size() >= sweepAt_) Sweep();
    windows_[hwnd][name] = data;
  }

  HANDLE Get(HWND hwnd, const std::string& name) {
    std::lock_guard guard(mutex_);
    auto w = windows_.find(hwnd);
    if (w == windows_.end()) return nullptr;
    auto p = w->second.find(name);
    return p == w->second.end() ? nullptr : p->second;
  }

  HANDLE Remove(HWND hwnd, const std::string& name) {
    std::lock_guard guard(mutex_);
    auto w = windows_.find(hwnd);
    if (w == windows_.end()) return nullptr;
    auto p = w->second.find(name);
    if (p == w->second.end()) return nullptr;
    HANDLE data = p->second;
    w->second.erase(p);
    // Dropping a window with its last property keeps the count that triggers a sweep limited to
    // windows that hold some.
    if (w->second.empty()) windows_.erase(w);
    return data;
  }

 private:
  // Windows end without telling this table: their properties go once the table has grown.
  void Sweep() {
    std::erase_if(windows_, [](const auto& entry) { return !IsWindow(entry.first); });
    // Doubling the survivors keeps sweeps rare when many windows are alive: 100 left puts the next
    // sweep at 200, while 20 left falls back to 64.
    sweepAt_ = std::max<size_t>(kFirstSweep, windows_.size() * 2);
  }

  static constexpr size_t kFirstSweep = 64;
  std::mutex mutex_;
  std::unordered_map<HWND, std::map<std::string, HANDLE>> windows_;
  size_t sweepAt_ = kFirstSweep;
};

// False with ERROR_INVALID_PARAMETER for no name; an atom stands for itself.
bool KeyOf(LPCSTR name, std::string* key) {
  if (!name) return vs::kernel::Fail<bool>(ERROR_INVALID_PARAMETER, false);
  // An atom arrives as a small number in place of a pointer and must not be read as text. Atom
  // 49153 gets the key "#49153", the same as that string would.
  if (IS_INTRESOURCE(name)) {
    *key = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return true;
  }
  key->assign(name);
  // The parameter is unsigned char because tolower is undefined for negative values, which plain
  // char can give for bytes above 127.
  std::transform(key->begin(), key->end(), key->begin(), [](unsigned char c) { return std::tolower(c); });
  return true;
}

}  // namespace

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  std::string key;
  // The name is checked before the window, so a null name reports ERROR_INVALID_PARAMETER even
  // when the window is invalid too.
  if (!KeyOf(name, &key)) return FALSE;
  if (!IsWindow(hwnd)) return vs::kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  PropertyTable::Instance().Set(hwnd, key, data);
  return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) {
  std::string key;
  // Null can mean a missing name, a window that is gone, an absent property or one stored as null;
  // the result does not tell them apart.
  if (!KeyOf(name, &key) || !IsWindow(hwnd)) return nullptr;
  return PropertyTable::Instance().Get(hwnd, key);
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  std::string key;
  if (!KeyOf(name, &key) || !IsWindow(hwnd)) return nullptr;
  return PropertyTable::Instance().Remove(hwnd, key);
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) { return SetProp(hwnd, name, data); }
HANDLE GetPropA(HWND hwnd, LPCSTR name) { return GetProp(hwnd, name); }
HANDLE RemovePropA(HWND hwnd, LPCSTR name) { return RemoveProp(hwnd, name); }
