/*
 * Turns a class id into a class object and that into instances. GetClassObjectFromTemplates finds
 * the table entry and wraps it in a CClassFactory, whose CreateInstance calls the entry's function
 * and leaves the references to QueryCreated. Factories keep plain pointers to the entry and the
 * lock counter, so both must outlive them.
 */
#include "dshow/factory.h"

#include <new>

CClassFactory::CClassFactory(const CFactoryTemplate* templ, std::atomic<LONG>* locks) : template_(templ), locks_(locks) {}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(++ref_); }

ULONG CClassFactory::Release() {
  // The count is copied because the object is gone after the delete.
  const LONG count = --ref_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* created = template_->CreateInstance(outer, &hr);
  return vs::dshow::QueryCreated(created, hr, riid, object);
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++*locks_;
  } else if (locks_->load() > 0) {
    --*locks_;
  }
  return S_OK;
}

namespace vs::dshow {

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, std::atomic<LONG>* locks, REFCLSID clsid,
                                    REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  if (!templates || count < 0 || !locks) return E_INVALIDARG;
  for (int i = 0; i < count; ++i) {
    if (!templates[i].IsClassID(clsid)) continue;
    auto* factory = new (std::nothrow) CClassFactory(&templates[i], locks);
    if (!factory) return E_OUTOFMEMORY;
    // The factory starts with no references and gets its first one here; the check of `riid` above
    // ensures that this query succeeds.
    return factory->QueryInterface(riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadFromTemplates(std::atomic<LONG>* locks) {
  if (!locks) return E_INVALIDARG;
  return (locks->load() == 0 && CBaseObject::ObjectsActive() == 0) ? S_OK : S_FALSE;
}

void InitTemplates(const CFactoryTemplate* templates, int count, BOOL loading) {
  if (!templates) return;
  for (int i = 0; i < count; ++i) {
    if (templates[i].m_lpfnInit) templates[i].m_lpfnInit(loading, templates[i].m_ClsID);
  }
}

}  // namespace vs::dshow
