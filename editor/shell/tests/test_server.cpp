// A COM server for the loader's tests. Its one class makes objects that answer IUnknown only; any
// other class or interface is refused. DllCanUnloadNow agrees once no object is alive and the test
// has allowed it.
#include <atomic>

#include "com/class_factory.h"
#include "kernel/errors.h"

namespace {

constexpr CLSID kClass = {0x5EE10001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
// Counts Objects from constructor to destructor. DllCanUnloadNow tests it for zero and
// VsShellTestObjects reports it, so a reference that is never released shows up in both.
std::atomic<int> g_objects{0};
std::atomic<bool> g_unloadAllowed{true};

class Object : public IUnknown {
 public:
  Object() { ++g_objects; }
  virtual ~Object() { --g_objects; }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  // The count starts at 1 for the creator; CreateInstance gives that reference back.
  std::atomic<ULONG> refs_{1};
};

class Factory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object that nobody deletes, so the counts are constants and
  // QueryInterface can hand it out without AddRef.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new Object;
    // The query must come before the Release. On success the count goes 1, 2, 1 and the caller
    // holds the last reference; for a refused interface it goes 1, 0, so the object is deleted and
    // g_objects falls back.
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!IsEqualCLSID(clsid, kClass)) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return g_factory.QueryInterface(iid, out);
}

// The conditional operator binds last: both tests must hold for S_OK.
STDAPI DllCanUnloadNow() { return g_objects == 0 && g_unloadAllowed ? S_OK : S_FALSE; }

VS_EXPORT void VsShellTestAllowUnload(int allow) { g_unloadAllowed = allow != 0; }
VS_EXPORT int VsShellTestObjects() { return g_objects; }
