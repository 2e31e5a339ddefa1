// What each effect plug-in library keeps for itself: the count of its live objects and locks that
// decides DllCanUnloadNow, its class objects over the template table, the filter instance counter
// and its help file's path. The framework is linked statically with hidden symbols, so every
// plug-in has its own copy of these counters: the layer's object count is process-wide and would
// keep a plug-in loaded while any graph of the process lives.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

#include "dshow/factory.h"

// Counts as a live object of this plug-in from construction to destruction. Filters, pages and
// class factories carry one.
class EffectModuleObject {
 public:
  EffectModuleObject();
  EffectModuleObject(const EffectModuleObject&);
  EffectModuleObject& operator=(const EffectModuleObject&) = default;
  ~EffectModuleObject();

  static LONG ObjectsActive();
  static LONG Locks();
};

// The class object of one template row: the layer's factory, counted as this plug-in's object, its
// LockServer holding this plug-in rather than the process.
class EffectClassFactory final : public CClassFactory, private EffectModuleObject {
 public:
  explicit EffectClassFactory(const CFactoryTemplate* row);
};

// DllGetClassObject over `rows`: IID_IClassFactory or IID_IUnknown only (E_NOINTERFACE), the first
// row with `clsid` (CLASS_E_CLASSNOTAVAILABLE), E_OUTOFMEMORY with a null out pointer.
HRESULT EffectGetClassObject(const CFactoryTemplate* rows, int count, REFCLSID clsid, REFIID riid, void** object);
// DllCanUnloadNow: S_OK when no object of this plug-in lives and nothing locks it, else S_FALSE.
HRESULT EffectCanUnloadNow();

// The create functions of the template rows: a new object or null with E_OUTOFMEMORY. A constructor
// that reports a failure through `result` still returns its object; the factory then deletes it.
template <typename Object>
CUnknown* CreateEffectObject(IUnknown* outer, HRESULT* result) {
  auto* object = new (std::nothrow) Object(outer, result);
  if (!object && result) *result = E_OUTOFMEMORY;
  return object;
}

// The next filter instance number of this plug-in, from 1.
LONG NextEffectInstance();

// This plug-in's module (the library that holds the framework's copy), never the host's.
HMODULE EffectModuleHandle();

// The plug-in's help file name, defined by each plug-in (e.g. "VSLEVEL.HLP").
extern const char g_effectHelpFile[];

// Writes `modulePath` with everything after its last '/', '\' or ':' replaced by `fileName`, cut
// to `size` bytes with the terminator. Returns the characters written, without the terminator.
int ReplaceFileName(const char* modulePath, const char* fileName, char* path, int size);
// The plug-in's own full path with its file name replaced by the help file's.
int GetEffectHelpPath(char* path, int size);

// A page row's template name: the filter's followed by `suffix` (" Property Page").
template <std::size_t N, std::size_t M>
constexpr std::array<char16_t, N + M - 1> JoinTemplateName(const char16_t (&name)[N], const char16_t (&suffix)[M]) {
  std::array<char16_t, N + M - 1> joined{};
  for (std::size_t i = 0; i + 1 < N; ++i) joined[i] = name[i];
  for (std::size_t i = 0; i < M; ++i) joined[N - 1 + i] = suffix[i];
  return joined;
}
