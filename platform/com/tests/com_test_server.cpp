// An in-process server for the activation tests: two classes, object and lock counts that decide
// DllCanUnloadNow, and a debug line when it is detached.
#include <atomic>
#include <new>

#include "com/aggregation.h"
#include "com/class_factory.h"
#include "com_test_server.h"
#include "kernel/debug.h"
#include "kernel/dllmain.h"

namespace {

// Covers factories as well as TestObjects, since both constructors raise it and both destructors
// lower it. A client that holds nothing but a class factory therefore still keeps DllCanUnloadNow
// at S_FALSE.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

class TestObject : public CUnknown, public ITestObject {
 public:
  explicit TestObject(IUnknown* outer) : CUnknown("test object", outer) { ++g_objects; }
  ~TestObject() override { --g_objects; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // Only ITestObject is answered here. Every other id, IUnknown included, goes on to CUnknown,
    // so the base must stay the fallback.
    if (riid == IID_ITestObject) return GetInterface(static_cast<ITestObject*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP_(int) Value() override { return 42; }
};

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(bool aggregatable) : aggregatable_(aggregatable) { ++g_objects; }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs_ is gone once delete has run.
    ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An outer object may ask only for IUnknown, because it needs the inner object's own
    // non-delegating one to control its lifetime. An outer with IID_ITestObject is refused even
    // when aggregatable_ is true; without an outer, neither condition matters.
    if (outer && (!aggregatable_ || riid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) TestObject(outer);
    if (!created) return E_OUTOFMEMORY;
    // The creator's reference comes from the query; a failed query destroys the object again.
    created->NonDelegatingAddRef();
    HRESULT hr = created->NonDelegatingQueryInterface(riid, object);
    // Drops the temporary reference taken before the query. It has to be the non-delegating call:
    // with an outer object the plain Release would be counted there instead.
    created->NonDelegatingRelease();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }

 private:
  // Private, so a factory can live only on the heap and ends through Release.
  ~ClassFactory() { --g_objects; }
  // Starts at one: this is the reference DllGetClassObject passes to its caller without an AddRef.
  std::atomic<ULONG> refs_{1};
  const bool aggregatable_;
};

}  // namespace

#if defined(COM_TEST_SERVER_MISBEHAVING)
// Breaks the rules: success without a class object, failure with something left behind.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID, LPVOID* object) {
  *object = clsid == CLSID_ComTestObject ? nullptr : reinterpret_cast<void*>(0x1);
  return clsid == CLSID_ComTestObject ? S_OK : E_FAIL;
}
#elif !defined(COM_TEST_SERVER_WITHOUT_CLASS_OBJECTS)
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Tested before the class id, so an unknown class asked for with a wrong interface gives
  // E_NOINTERFACE. Both accepted ids get the same IClassFactory pointer, which is why no
  // QueryInterface follows.
  if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
  if (clsid != CLSID_ComTestObject && clsid != CLSID_ComTestLoner) return CLASS_E_CLASSNOTAVAILABLE;
  // Both classes create a TestObject; the flag is their only difference.
  auto* factory = new (std::nothrow) ClassFactory(clsid == CLSID_ComTestObject);
  if (!factory) return E_OUTOFMEMORY;
  *object = static_cast<IClassFactory*>(factory);
  return S_OK;
}
#endif

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringA(COM_TEST_SERVER_DETACH_TEXT);
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)
