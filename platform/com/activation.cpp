/*
 * Turns a class id into a class object and, from that, into an instance. CoCreateInstance gets its
 * IClassFactory through CoGetClassObject, which wraps a built-in create function in a
 * BuiltinClassFactory or else hands the registered library path to ServerLibraries. Because the
 * built-in table is asked first, a registry entry cannot replace a built-in class. Both functions
 * clear a non-null out pointer before anything else can fail.
 */
#include "com/activation.h"

#include <new>
#include <string>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/com_ptr.h"
#include "com/ref_count.h"
#include "com/server_libraries.h"
#include "kernel/registry.h"

namespace {

// A bit outside this set is refused with E_INVALIDARG rather than ignored.
constexpr DWORD kKnownContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                 CLSCTX_INPROC_SERVER16 | CLSCTX_REMOTE_SERVER;

// The class object of a built-in class.
class BuiltinClassFactory final : public vs::com::SimpleObject<IClassFactory> {
 public:
  explicit BuiltinClassFactory(vs::com::BuiltinClassCreate create) : create_(create) {}


  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return create_(outer, riid, object);
  }
  // The layer's own library never unloads.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IClassFactory; }
  ~BuiltinClassFactory() override = default;
  vs::com::BuiltinClassCreate create_;
};

// The default value of HKCR\CLSID\{clsid}\InprocServer32, or an empty path.
std::string RegisteredServerPath(REFCLSID clsid) {
  const std::string key = "CLSID\\" + vs::com::GuidToString(clsid) + "\\InprocServer32";
  HKEY server = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) return {};
  std::string path;
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and learns only the type and size. The size counts the
  // terminating null, so 1 means an empty string.
  LSTATUS status = RegQueryValueEx(server, nullptr, nullptr, &type, nullptr, &size);
  // Only a plain string: an expandable one would let the environment choose the library.
  if (status == ERROR_SUCCESS && type == REG_SZ && size > 1) {
    path.resize(size);
    status = RegQueryValueEx(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size);
    // Cuts at the first null: "/a.so" is stored as 6 bytes and ends up as 5 characters. A failed
    // second read leaves the path empty, which CoGetClassObject reports as not registered.
    path.resize(status == ERROR_SUCCESS && type == REG_SZ ? std::char_traits<char>::length(path.c_str()) : 0);
  }
  RegCloseKey(server);
  return path;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* /*serverInfo*/, REFIID riid, LPVOID* object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (context & ~kKnownContexts) return E_INVALIDARG;
  if (!vs::com::ThreadMayUseCom()) return CO_E_NOTINITIALIZED;
  // Tested after initialisation, so a thread without COM gets CO_E_NOTINITIALIZED even for a
  // context with no in-process server.
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;

  if (vs::com::BuiltinClassCreate create = vs::com::FindBuiltinClass(clsid)) {
    vs::com::ComPtr<IClassFactory> factory;
    // Attach adds no reference, so once `factory` goes out of scope the object lives on only
    // through the reference the query gave the caller.
    factory.Attach(new (std::nothrow) BuiltinClassFactory(create));
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
  }
  const std::string path = RegisteredServerPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  return vs::com::ServerLibraries::Instance().GetClassObject(path, clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  vs::com::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;  // a server that claimed success without a class object
  hr = factory->CreateInstance(outer, riid, object);
  // Covers a class that writes the pointer and then fails.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() { vs::com::ServerLibraries::Instance().FreeUnused(); }

void CoFreeUnusedLibrariesEx(DWORD /*unloadDelay*/, DWORD /*reserved*/) { CoFreeUnusedLibraries(); }
