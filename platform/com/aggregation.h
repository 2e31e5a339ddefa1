// Aggregation: an object that may live inside an outer object. Its interfaces forward
// QueryInterface, AddRef and Release to the owner (the outer unknown when aggregated, else its own
// non-delegating unknown), and the non-delegating unknown is what holds the count and answers queries.
#pragma once

#include <atomic>

#include "com/unknown.h"

// Same slots as IUnknown, so the outer holds it as an IUnknown (see CUnknown::NonDelegatingUnknown).
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// The base of an aggregatable object. Derived classes list their interfaces as further bases, put
// DECLARE_IUNKNOWN in their body and override NonDelegatingQueryInterface for their own IIDs,
// passing anything else to the base (which answers IID_IUnknown).
class VS_PLATFORM_API CUnknown : public INonDelegatingUnknown {
 public:
  // `name` is for debugging only. A null outer makes the object its own owner.
  CUnknown(const char* name, IUnknown* outer);
  // The form filter constructors use; construction itself cannot fail, so `result` is untouched.
  CUnknown(const char* name, IUnknown* outer, HRESULT* result);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // Where the interfaces forward to.
  IUnknown* GetOwner() const { return owner_; }
  // The non-delegating unknown seen as an IUnknown: what a class factory returns for IID_IUnknown
  // and what an outer keeps to reach and finally release the inner object.
  IUnknown* NonDelegatingUnknown() { return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)); }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

 protected:
  // Starts at 0: the creator's first query takes the first reference.
  std::atomic<LONG> m_cRef{0};

 private:
  IUnknown* owner_;
};

// Stores `unknown` in *object with a new reference (for NonDelegatingQueryInterface answers);
// E_POINTER for a null out pointer.
VS_PLATFORM_API HRESULT GetInterface(IUnknown* unknown, void** object);

// The IUnknown operations of every interface of a CUnknown-derived class: they forward to the owner.
#define DECLARE_IUNKNOWN                                                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {                              \
    return GetOwner()->QueryInterface(riid, object);                                              \
  }                                                                                               \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                         \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
