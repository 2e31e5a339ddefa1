// The library's class object and entries: one class, the file helper.
#include "com/class_factory.h"
#include "fileio/file_helper.h"

namespace fileio {

namespace {

// Locks taken through LockServer; while the count isn't 0 the library stays loaded.
std::atomic<long> g_locks{0};

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Static: counted through the lock count only.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // A constant, since there is no count that could destroy the static object.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The helper can't be made part of an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* helper = new (std::nothrow) FileHelper;
    if (!helper) return E_OUTOFMEMORY;
    const HRESULT result = helper->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // helper alive; after a failed one this destroys it.
    helper->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

}  // namespace fileio

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (!IsEqualCLSID(clsid, CLSID_FileHelper)) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return fileio::g_factory.QueryInterface(iid, out);
}

// References to the factory don't keep the library loaded; only live objects and server locks do.
STDAPI DllCanUnloadNow() { return fileio::LiveObjects() == 0 && fileio::g_locks == 0 ? S_OK : S_FALSE; }
