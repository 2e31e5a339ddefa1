// The reference counting of the helper's COM objects, and the count of live objects that decides
// whether the library may be unloaded.
#pragma once

#include <atomic>

#include "com/unknown.h"

namespace fileio {

std::atomic<long>& LiveObjects();

template <class Interface>
class ComObject : public Interface {
 public:
  ComObject() { ++LiveObjects(); }
  virtual ~ComObject() { --LiveObjects(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, vs::com::IidOf<Interface>())) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace fileio
