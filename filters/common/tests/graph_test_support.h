// Support for graph tests of filters: the filter libraries of the program folder, pins, and graphs
// that run to their end.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "dshow/filter_graph.h"
#include "dshow/interfaces.h"
#include "dshow/results.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace filtertest {

using vs::com::ComPtr;

// A filter of a library in the program folder, created without registration.
class FilterLibrary {
 public:
  explicit FilterLibrary(const std::string& name) {
    module_ = LoadLibrary((vs::testing::ProgramDir() + "/" + name + ".so").c_str());
    EXPECT_NE(module_, nullptr) << name;
    if (module_) {
      getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    }
  }
  ~FilterLibrary() {
    if (module_) FreeLibrary(module_);
  }
  template <typename I = IBaseFilter>
  ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<I> object;
    ComPtr<IClassFactory> factory;
    if (!getClassObject_) return object;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, vs::com::InterfaceId<I>::Value(), object.ReleaseAndGetVoidAddressOf()), S_OK);
    }
    return object;
  }
  HMODULE Module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
};

// The first pin of `filter` in `direction`.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> found;
  if (!filter || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return found;
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return found;
}

// A graph of filters connected in a chain.
class Graph {
 public:
  Graph() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(graph.As(&control), S_OK);
    EXPECT_EQ(graph.As(&events), S_OK);
    EXPECT_EQ(graph.As(&seeking), S_OK);
  }
  ~Graph() {
    if (control) control->Stop();
  }
  HRESULT Add(IBaseFilter* filter, const char16_t* name) { return graph->AddFilter(filter, name); }
  // Connects `from`'s output to `to`'s input directly.
  HRESULT Connect(IBaseFilter* from, IBaseFilter* to) {
    return graph->ConnectDirect(PinOf(from, PINDIR_OUTPUT).Get(), PinOf(to, PINDIR_INPUT).Get(), nullptr);
  }
  HRESULT Chain(std::initializer_list<IBaseFilter*> filters) {
    IBaseFilter* previous = nullptr;
    int n = 0;
    for (IBaseFilter* f : filters) {
      const std::u16string name = u"filter" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
      HRESULT hr = Add(f, name.c_str());
      if (FAILED(hr)) return hr;
      if (previous) {
        hr = Connect(previous, f);
        if (FAILED(hr)) return hr;
      }
      previous = f;
    }
    return S_OK;
  }
  // Runs to the end: the completion code (EC_COMPLETE, EC_ERRORABORT …), or 0 on a time-out.
  LONG RunToEnd(DWORD timeoutMs = 20000) {
    EXPECT_EQ(SUCCEEDED(control->Run()), true);
    LONG code = 0;
    if (events->WaitForCompletion(timeoutMs, &code) != S_OK) return 0;
    control->Stop();
    return code;
  }
  // The first parameter of the first event with `code`, draining the queue.
  bool FindEvent(LONG wanted, LONG_PTR* param) {
    LONG code;
    LONG_PTR p1, p2;
    bool found = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      if (code == wanted && !found) {
        found = true;
        if (param) *param = p1;
      }
      events->FreeEventParams(code, p1, p2);
    }
    return found;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
};

// COM for the test's thread.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace filtertest
