/*
 * Keeps the process's window classes in one locked list and finds them by name or atom. ClassKey
 * turns the caller's pointer into one of the two forms, and Find and Unregister share the search
 * in FindLocked. Classes are handed out as shared pointers, so a holder can keep using one that
 * has left the list. A class cannot leave while its window count is above zero.
 */
#include "user/window_class.h"

#include <strings.h>

#include <cstring>

namespace vs::user {

namespace {

constexpr size_t kMaxClassName = 255;
// Extra bytes are a small slot array per window or class; this bounds a bad argument.
constexpr int kMaxExtraBytes = 40000;

// MAKEINTATOM puts a 16-bit number in the pointer, so this test must come before any read through
// it.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// The copied info_ first holds the caller's pointers. They are redirected to the class's own
// strings, since the caller may free his. A menu given by number stays as it is.
WindowClass::WindowClass(const WNDCLASSEX& wc, ATOM atom) : name_(wc.lpszClassName), atom_(atom), info_(wc) {
  info_.cbSize = sizeof(WNDCLASSEX);
  info_.lpszClassName = name_.c_str();
  if (wc.lpszMenuName && !IsAtomName(wc.lpszMenuName)) {
    menuName_ = wc.lpszMenuName;
    info_.lpszMenuName = menuName_.c_str();
  }
}

ClassKey::ClassKey(LPCSTR className) {
  if (!className) return;
  if (IsAtomName(className)) {
    atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
  } else {
    name = className;
  }
}

bool ClassKey::Matches(const WindowClass& cls) const {
  return atom ? cls.Atom() == atom : SameName(cls.Name(), name);
}

ClassRegistry& ClassRegistry::Instance() {
  // Never deleted, so code that runs during static destruction can still reach it.
  static ClassRegistry* registry = new ClassRegistry();
  return *registry;
}

std::shared_ptr<WindowClass> ClassRegistry::Register(const WNDCLASSEX& wc) {
  if (!wc.lpfnWndProc || !wc.lpszClassName || IsAtomName(wc.lpszClassName) || !*wc.lpszClassName ||
      std::strlen(wc.lpszClassName) > kMaxClassName || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
      wc.cbClsExtra > kMaxExtraBytes || wc.cbWndExtra > kMaxExtraBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(mutex_);
  for (const auto& cls : classes_) {
    // Case is ignored, so "edit" clashes with "Edit". Two instances may share a name only if
    // neither class is global.
    bool clash = SameName(cls->Name(), wc.lpszClassName) &&
                 (cls->Instance() == wc.hInstance || cls->IsGlobal() || (wc.style & CS_GLOBALCLASS));
    if (clash) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return nullptr;
    }
  }
  // Atoms count up from 0xC000 and are not reused. After 0xFFFF the 16-bit counter wraps to 0 and
  // stays there.
  if (nextAtom_ == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto cls = std::make_shared<WindowClass>(wc, nextAtom_++);
  classes_.push_back(cls);
  return cls;
}

std::shared_ptr<WindowClass> ClassRegistry::FindLocked(const ClassKey& key, HINSTANCE instance) const {
  std::shared_ptr<WindowClass> global, other;
  for (const auto& cls : classes_) {
    if (!key.Matches(*cls)) continue;
    // The caller's own instance wins at once. Otherwise the first global class is taken, then the
    // first match of any instance.
    if (cls->Instance() == instance) return cls;
    if (cls->IsGlobal() && !global) global = cls;
    if (!other) other = cls;
  }
  return global ? global : other;
}

std::shared_ptr<WindowClass> ClassRegistry::Find(const ClassKey& key, HINSTANCE instance) const {
  std::lock_guard guard(mutex_);
  return FindLocked(key, instance);
}

bool ClassRegistry::Unregister(const ClassKey& key, HINSTANCE instance) {
  std::lock_guard guard(mutex_);
  auto cls = key.Valid() ? FindLocked(key, instance) : nullptr;
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  if (cls->windows.load() > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  std::erase(classes_, cls);
  return true;
}

}  // namespace vs::user
