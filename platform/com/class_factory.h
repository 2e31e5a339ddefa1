// Class objects and the entries of an in-process server library.
//
// A server library exports, with C linkage and by these names:
//   STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);  // a class object
//   STDAPI DllCanUnloadNow();      // S_OK when no object or lock of the library is alive, else S_FALSE
//   STDAPI DllRegisterServer();    // writes its classes under HKEY_CLASSES_ROOT\CLSID
//   STDAPI DllUnregisterServer();  // removes them
// The layer looks them up with GetProcAddress.
#pragma once

#include "com/unknown.h"

#define STDAPI VS_EXPORT HRESULT STDMETHODCALLTYPE
#define STDAPI_(type) VS_EXPORT type STDMETHODCALLTYPE

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
  // A new object, aggregated in `outer` when given (then riid must be IID_IUnknown); a class that
  // cannot be aggregated answers CLASS_E_NOAGGREGATION.
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) = 0;
  // Keeps the server library loaded while locked, whether or not objects are alive.
  STDMETHOD(LockServer)(BOOL lock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

VS_INTERFACE_IID(IClassFactory, IID_IClassFactory);

using LPFNGETCLASSOBJECT = HRESULT(STDMETHODCALLTYPE*)(REFCLSID clsid, REFIID riid, LPVOID* object);
using LPFNCANUNLOADNOW = HRESULT(STDMETHODCALLTYPE*)();
using LPFNDLLREGISTERSERVER = HRESULT(STDMETHODCALLTYPE*)();
using LPFNDLLUNREGISTERSERVER = HRESULT(STDMETHODCALLTYPE*)();
