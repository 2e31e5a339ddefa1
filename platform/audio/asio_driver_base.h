// What every driver object of this project shares: reference counting, the driver's own
// QueryInterface (it answers its class identifier) and a class object that makes it.
#pragma once

#include <atomic>
#include <new>

#include "audio/asio.h"
#include "com/class_factory.h"
#include "com/guid.h"

// Objects start with one reference, owned by whoever called new, and delete themselves when
// Release drops the last one. The virtual destructor lets that delete run the derived driver's
// cleanup.
template <typename Driver>
class AsioDriverObject : public IAsioDriver {
 public:
  explicit AsioDriverObject(REFCLSID clsid) : clsid_(clsid) {}
  virtual ~AsioDriverObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // The class identifier doubles as the identifier of the driver interface, so a caller passes
    // the same value for class and interface.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, clsid_)) {
      *object = static_cast<IAsioDriver*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  CLSID clsid_;
  std::atomic<ULONG> references_{1};
};

// The class object of one driver class.
template <typename Driver>
class AsioDriverFactory final : public IClassFactory {
 public:
  explicit AsioDriverFactory(REFCLSID clsid) : clsid_(clsid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Constant counts let the class object be a static object that no Release deletes.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Driver* driver = new (std::nothrow) Driver();
    if (!driver) return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and Release brings it back to 1, the caller's. If the
    // interface is refused, it stays at 1 and Release deletes the driver.
    const HRESULT result = driver->QueryInterface(riid, object);
    driver->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
};
