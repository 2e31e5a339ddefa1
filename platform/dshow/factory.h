// Class factories from a plug-in library's table of templates: each template names a class and the
// function that makes its objects. A library includes "dshow/dll_entry.h" in one source to get its
// DllGetClassObject and DllCanUnloadNow from its g_Templates and g_cTemplates.
#pragma once

#include <atomic>

#include "com/aggregation.h"
#include "com/class_factory.h"
#include "dshow/object_count.h"

struct AMOVIESETUP_FILTER;

using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* result);
// Called with TRUE when the library is loaded and FALSE when it goes.
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
  CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

// The class object of one template. `locks` counts the library's LockServer calls.
class VS_PLATFORM_API CClassFactory : public IClassFactory, public CBaseObject {
 public:
  CClassFactory(const CFactoryTemplate* templ, std::atomic<LONG>* locks);

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // Aggregated creation asks for IID_IUnknown only; E_OUTOFMEMORY when the template makes nothing.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  std::atomic<LONG> ref_{0};
  const CFactoryTemplate* template_;
  std::atomic<LONG>* locks_;
};

namespace vs::dshow {

// DllGetClassObject over a template table: CLASS_E_CLASSNOTAVAILABLE for a class not in it.
VS_PLATFORM_API HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count,
                                                    std::atomic<LONG>* locks, REFCLSID clsid, REFIID riid,
                                                    void** object);
// DllCanUnloadNow: S_OK when the library is not locked and no base-class object is alive.
VS_PLATFORM_API HRESULT CanUnloadFromTemplates(std::atomic<LONG>* locks);
// Calls each template's init routine.
VS_PLATFORM_API void InitTemplates(const CFactoryTemplate* templates, int count, BOOL loading);

// Hands out `riid` of a just-made object (null when making it failed) whose constructor reported
// `hr`. The first reference keeps the object through the query; a failed construction deletes it.
inline HRESULT QueryCreated(CUnknown* created, HRESULT hr, REFIID riid, void** object) {
  if (!created) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  created->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = created->NonDelegatingQueryInterface(riid, object);
  created->NonDelegatingRelease();
  return hr;
}

// The creation function of a class the layer makes itself: aggregated creation asks for
// IID_IUnknown only. `make(outer, &hr)` returns the new object, or null.
template <typename Make>
HRESULT CreateAggregatable(Make make, IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && riid != IID_IUnknown) return E_INVALIDARG;
  HRESULT hr = S_OK;
  CUnknown* created = make(outer, &hr);
  return QueryCreated(created, hr, riid, object);
}

}  // namespace vs::dshow
