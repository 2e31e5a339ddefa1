/*
 * Keeps three atomic counters and answers COM's module questions from them. Objects raise and
 * lower one count, class factories hand the lock count to their base, and unloading needs both at
 * zero. The path helpers find the module and swap its file name.
 */
#include "effects/framework/effect_module.h"

#include <cstring>
#include <string>

#include "kernel/modules.h"

namespace {
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
std::atomic<LONG> g_instances{0};
}  // namespace

EffectModuleObject::EffectModuleObject() { ++g_objects; }
// A copy is destroyed like any other object, so it must be counted too, or the count would fall
// too low.
EffectModuleObject::EffectModuleObject(const EffectModuleObject&) { ++g_objects; }
EffectModuleObject::~EffectModuleObject() { --g_objects; }
LONG EffectModuleObject::ObjectsActive() { return g_objects.load(); }
LONG EffectModuleObject::Locks() { return g_locks.load(); }

EffectClassFactory::EffectClassFactory(const CFactoryTemplate* row) : CClassFactory(row, &g_locks) {}

HRESULT EffectGetClassObject(const CFactoryTemplate* rows, int count, REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    if (!rows[i].IsClassID(clsid)) continue;
    auto* factory = new (std::nothrow) EffectClassFactory(&rows[i]);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT EffectCanUnloadNow() { return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE; }

LONG NextEffectInstance() { return ++g_instances; }

// The counter's address lies in this library's own data, which is enough to find the module.
HMODULE EffectModuleHandle() { return ModuleHandleFromAddress(reinterpret_cast<const void*>(&g_objects)); }

int ReplaceFileName(const char* modulePath, const char* fileName, char* path, int size) {
  if (!path || size <= 0) return 0;
  const std::string_view full(modulePath ? modulePath : "");
  const size_t cut = full.find_last_of("/\\:");
  std::string result(cut == std::string_view::npos ? std::string_view() : full.substr(0, cut + 1));
  result += fileName ? fileName : "";
  // One byte is kept for the terminator: with size 5, at most 4 characters are copied and 4 is
  // returned.
  const size_t n = std::min(result.size(), static_cast<size_t>(size - 1));
  std::memcpy(path, result.data(), n);
  path[n] = '\0';
  return static_cast<int>(n);
}
