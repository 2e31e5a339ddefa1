// The layer's built-in classes: creatable by CoCreateInstance whatever the hives hold, from the
// moment the library is loaded; the system filters are also registered filters of the built-in
// registry, so that intelligent connection and the device enumerator find them.
#include "com/builtin_classes.h"
#include "dshow/allocator.h"
#include "dshow/audio_renderer.h"
#include "dshow/device_enum.h"
#include "dshow/dmo_wrapper.h"
#include "dshow/factory.h"
#include "dshow/filter_graph.h"
#include "dshow/filter_mapper.h"
#include "dshow/null_renderer.h"

namespace vs::dshow {
namespace {

HRESULT CreateAllocator(IUnknown* outer, REFIID riid, void** object) {
  return CreateAggregatable(&CMemAllocator::CreateInstance, outer, riid, object);
}

// Makes an object of a CUnknown class whose constructor reports through a result.
template <typename T>
HRESULT CreateObject(IUnknown* outer, REFIID riid, void** object) {
  return CreateAggregatable(&T::CreateInstance, outer, riid, object);
}

const REGPINTYPES kAnyAudio = {&MEDIATYPE_Audio, &GUID_NULL};
const REGPINTYPES kAnyType = {&GUID_NULL, &GUID_NULL};
const REGFILTERPINS kAudioInput = {u"In", TRUE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kAnyAudio};
const REGFILTERPINS kAnyInput = {u"In", TRUE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, &kAnyType};

REGFILTER2 Setup(DWORD merit, const REGFILTERPINS* pin) {
  REGFILTER2 data{};
  data.dwVersion = 1;
  data.dwMerit = merit;
  data.cPins = 1;
  data.rgPins = pin;
  return data;
}

[[maybe_unused]] const bool registered = [] {
  using vs::com::RegisterBuiltinClass;
  RegisterBuiltinClass(CLSID_FilterGraph, "Filter Graph", &FilterGraph::Create);
  RegisterBuiltinClass(CLSID_MemoryAllocator, "Memory Allocator", &CreateAllocator);
  RegisterBuiltinClass(CLSID_FilterMapper2, "Filter Mapper2", &FilterMapper::Create);
  RegisterBuiltinClass(CLSID_SystemDeviceEnum, "System Device Enum", &SystemDeviceEnum::Create);
  RegisterBuiltinClass(CLSID_NullRenderer, "Null Renderer", &CreateObject<NullRenderer>);
  RegisterBuiltinClass(CLSID_DSoundRender, "DirectSound Audio Renderer", &CreateObject<DSoundRenderer>);
  RegisterBuiltinClass(CLSID_AudioRender, "Audio Renderer", &CreateObject<WaveOutRenderer>);
  RegisterBuiltinClass(CLSID_DMOWrapperFilter, "DMO Wrapper Filter", &CreateObject<DmoWrapperFilter>);

  RegisterBuiltinCategory(CLSID_LegacyAmFilterCategory, MERIT_NORMAL, u"DirectShow Filters");
  RegisterBuiltinCategory(CLSID_AudioRendererCategory, MERIT_NORMAL, u"Audio Renderers");
  // The DirectSound renderer is the default audio renderer: render ends in it.
  RegisterBuiltinFilter(CLSID_LegacyAmFilterCategory, CLSID_DSoundRender, u"Default DirectSound Device",
                        Setup(MERIT_PREFERRED, &kAudioInput));
  RegisterBuiltinFilter(CLSID_LegacyAmFilterCategory, CLSID_AudioRender, u"Default WaveOut Device",
                        Setup(MERIT_PREFERRED - 1, &kAudioInput));
  RegisterBuiltinFilter(CLSID_LegacyAmFilterCategory, CLSID_NullRenderer, u"Null Renderer",
                        Setup(MERIT_DO_NOT_USE, &kAnyInput));
  return true;
}();

}  // namespace
}  // namespace vs::dshow
