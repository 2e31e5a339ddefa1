// What the filter benchmarks share: filters created from their libraries in the program folder
// (VS_BIN_DIR) without registration, and a two-filter graph run to its end.
#pragma once

#include <string>

#include "com/activation.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "dshow/filter_graph.h"
#include "dshow/interfaces.h"
#include "dshow/results.h"
#include "kernel/modules.h"

namespace bench_graph {

using vs::com::ComPtr;

// A filter of `library`, or null.
inline ComPtr<IBaseFilter> Create(const char* library, REFCLSID clsid) {
  HMODULE module = LoadLibrary((std::string(VS_BIN_DIR) + "/" + library + ".so").c_str());
  ComPtr<IBaseFilter> filter;
  if (!module) return filter;
  auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  if (get && SUCCEEDED(get(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()))) {
    factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf());
  }
  return filter;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.ReleaseAndGetAddressOf());
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return {};
}

// Connects source to sink and runs the graph to its end: true on EC_COMPLETE.
inline bool RunGraph(IBaseFilter* source, IBaseFilter* sink) {
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReleaseAndGetVoidAddressOf()))) {
    return false;
  }
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  graph.As(&control);
  graph.As(&events);
  graph->AddFilter(source, u"source");
  graph->AddFilter(sink, u"sink");
  if (FAILED(graph->ConnectDirect(PinOf(source, PINDIR_OUTPUT).Get(), PinOf(sink, PINDIR_INPUT).Get(), nullptr))) return false;
  LONG code = 0;
  const bool done = SUCCEEDED(control->Run()) && events->WaitForCompletion(600000, &code) == S_OK && code == EC_COMPLETE;
  control->Stop();
  return done;
}

}  // namespace bench_graph
