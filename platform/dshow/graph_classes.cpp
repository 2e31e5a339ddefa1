// The layer's built-in classes: creatable by CoCreateInstance whatever the hives hold, from the
// moment the library is loaded.
#include "com/builtin_classes.h"
#include "dshow/allocator.h"
#include "dshow/filter_graph.h"

namespace vs::dshow {
namespace {

HRESULT CreateAllocator(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && riid != IID_IUnknown) return E_INVALIDARG;
  HRESULT hr = S_OK;
  CUnknown* allocator = CMemAllocator::CreateInstance(outer, &hr);
  if (!allocator) return E_OUTOFMEMORY;
  allocator->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = allocator->NonDelegatingQueryInterface(riid, object);
  allocator->NonDelegatingRelease();
  return hr;
}

[[maybe_unused]] const bool registered = [] {
  vs::com::RegisterBuiltinClass(CLSID_FilterGraph, "Filter Graph", &FilterGraph::Create);
  vs::com::RegisterBuiltinClass(CLSID_MemoryAllocator, "Memory Allocator", &CreateAllocator);
  return true;
}();

}  // namespace
}  // namespace vs::dshow
