// The reference count of a simple (non-aggregatable) COM-style object of the layer, and the
// IUnknown of such an object.
#pragma once

#include <atomic>

#include "com/unknown.h"

namespace vs::com {

class RefCount {
 public:
  // Objects are born with the reference their creator hands out.
  ULONG Add() { return ++count_; }
  // The new count; 0 means the owner deletes itself.
  ULONG Drop() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

// IUnknown for an object with one interface: answers IUnknown and the IIDs its Answers() accepts,
// and deletes itself at the last Release.
template <typename Interface>
class SimpleObject : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || Answers(riid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG count = refs_.Drop();
    if (count == 0) delete this;
    return count;
  }

 protected:
  virtual ~SimpleObject() = default;
  virtual bool Answers(REFIID riid) const = 0;

 private:
  RefCount refs_;
};

}  // namespace vs::com
