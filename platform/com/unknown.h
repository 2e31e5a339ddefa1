// IUnknown and the conventions of every COM-style interface: abstract structs whose first three
// virtual operations are QueryInterface, AddRef and Release, in that order, and an IID per interface.
#pragma once

#include "com/guid.h"
#include "kernel/errors.h"

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  // S_OK with a new reference in *object, or E_NOINTERFACE with *object null; E_POINTER for null.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  // Both return the new count, for debugging only.
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

namespace vs::com {

// The IID of an interface type, declared next to the interface with VS_INTERFACE_IID. An interface
// without one cannot be queried by type, so a derived interface never answers with its base's IID.
template <typename Interface>
struct InterfaceId;

template <typename Interface>
const IID& IidOf() {
  return InterfaceId<Interface>::Value();
}

}  // namespace vs::com

// Use at global namespace scope, after the interface and its IID constant.
#define VS_INTERFACE_IID(Interface, iid)        \
  template <>                                   \
  struct vs::com::InterfaceId<Interface> {      \
    static const IID& Value() { return iid; }   \
  }

VS_INTERFACE_IID(IUnknown, IID_IUnknown);
