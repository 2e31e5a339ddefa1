#include "com/aggregation.h"

CUnknown::CUnknown(const char* /*name*/, IUnknown* outer)
    : owner_(outer ? outer : NonDelegatingUnknown()) {}

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT* /*result*/) : CUnknown(name, outer) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(NonDelegatingUnknown(), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG count = --m_cRef;
  if (count == 0) {
    // A destructor that releases an aggregated inner object reaches this object's owner again:
    // the extra count keeps that from deleting twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}

HRESULT GetInterface(IUnknown* unknown, void** object) {
  if (!object) return E_POINTER;
  *object = unknown;
  if (!unknown) return E_NOINTERFACE;
  unknown->AddRef();
  return S_OK;
}
