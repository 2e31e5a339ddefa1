/*
 * Builds the list of monikers for a device category and returns it as an enumerator. For audio
 * renderers, AddAudioRenderers asks DirectSound and WaveOut for their devices and gives each
 * moniker a `bind` function; no renderer is created until that function is called. BindRenderer
 * then creates the filter, selects the device and returns the requested interface. Filters
 * registered in the category are appended after the devices.
 */
#include "dshow/device_enum.h"

#include <new>

#include "audio/direct_sound.h"
#include "audio/wave_out.h"
#include "com/guid.h"
#include "dshow/audio_renderer.h"
#include "dshow/factory.h"
#include "dshow/filter_mapper.h"
#include "kernel/text.h"

using vs::com::GuidFromBytes;
using vs::com::GuidToBytes;
using vs::com::GuidToString;
using vs::com::ParseGuid;

namespace vs::dshow {
namespace {

using vs::kernel::Utf8ToUtf16;

// `choose` runs on the new renderer before any interface is handed out, so the caller receives a
// filter already set to its device. It is skipped when creation failed, and QueryCreated gets the
// null pointer together with `hr`.
template <typename Renderer, typename Choose>
HRESULT BindRenderer(Choose choose, REFIID riid, void** object) {
  HRESULT hr = S_OK;
  auto* renderer = static_cast<Renderer*>(Renderer::CreateInstance(nullptr, &hr));
  if (renderer) choose(renderer);
  return QueryCreated(renderer, hr, riid, object);
}

MonikerTarget DeviceTarget(const std::u16string& name, REFCLSID clsid) {
  MonikerTarget target;
  target.displayName = u"@device:cm:" + Utf8ToUtf16(GuidToString(CLSID_AudioRendererCategory)) + u"\\" + name;
  target.properties[u"FriendlyName"].text = name;
  target.properties[u"CLSID"].text = Utf8ToUtf16(GuidToString(clsid));
  return target;
}

struct DirectSoundDevice {
  GUID guid;
  std::string name;
};

BOOL CALLBACK CollectDirectSound(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  // DirectSound reports its primary device with a null GUID. That entry is skipped because the
  // default device is already added separately.
  if (guid) static_cast<std::vector<DirectSoundDevice>*>(context)->push_back({*guid, description ? description : ""});
  return TRUE;
}

void AddAudioRenderers(std::vector<IMoniker*>* list) {
  // A moniker that cannot be created is left out, and the rest of the list is still built.
  auto add = [list](MonikerTarget target) {
    if (IMoniker* m = CreateMoniker(std::move(target))) list->push_back(m);
  };

  MonikerTarget defaultSound = DeviceTarget(u"Default DirectSound Device", CLSID_DSoundRender);
  defaultSound.bind = [](REFIID riid, void** object) {
    return BindRenderer<DSoundRenderer>([](DSoundRenderer*) {}, riid, object);
  };
  add(std::move(defaultSound));
  std::vector<DirectSoundDevice> sounds;
  DirectSoundEnumerateA(&CollectDirectSound, &sounds);
  for (const DirectSoundDevice& device : sounds) {
    MonikerTarget target = DeviceTarget(u"DirectSound: " + Utf8ToUtf16(device.name), CLSID_DSoundRender);
    target.properties[u"DSGuid"].text = Utf8ToUtf16(GuidToString(device.guid));
    // The GUID is copied into the lambda because binding happens later, when `sounds` and its
    // entries are gone.
    const GUID guid = device.guid;
    target.bind = [guid](REFIID riid, void** object) {
      return BindRenderer<DSoundRenderer>([&guid](DSoundRenderer* r) { r->SetDevice(&guid); }, riid, object);
    };
    add(std::move(target));
  }

  MonikerTarget defaultWave = DeviceTarget(u"Default WaveOut Device", CLSID_AudioRender);
  // The id -1 stands for the default device, and `bind` accordingly leaves the renderer's device
  // unset.
  defaultWave.properties[u"WaveOutId"] = PropertyValue{false, u"", -1};
  defaultWave.bind = [](REFIID riid, void** object) {
    return BindRenderer<WaveOutRenderer>([](WaveOutRenderer*) {}, riid, object);
  };
  add(std::move(defaultWave));
  const UINT count = waveOutGetNumDevs();
  for (UINT id = 0; id < count; ++id) {
    char name[512] = "";
    // A device whose name cannot be read is skipped without renumbering the others: if id 1 of
    // three fails, ids 0 and 2 are listed and still select the right devices.
    if (VsWaveOutGetDeviceName(id, name, sizeof name) != MMSYSERR_NOERROR) continue;
    MonikerTarget target = DeviceTarget(Utf8ToUtf16(name), CLSID_AudioRender);
    target.properties[u"WaveOutId"] = PropertyValue{false, u"", static_cast<LONG>(id)};
    target.bind = [id](REFIID riid, void** object) {
      return BindRenderer<WaveOutRenderer>([id](WaveOutRenderer* r) { r->SetDevice(id); }, riid, object);
    };
    add(std::move(target));
  }
}

}  // namespace

SystemDeviceEnum::SystemDeviceEnum(IUnknown* outer) : CUnknown("system device enumerator", outer) {}

HRESULT SystemDeviceEnum::Create(IUnknown* outer, REFIID riid, void** object) {
  auto make = [](IUnknown* o, HRESULT*) -> CUnknown* { return new (std::nothrow) SystemDeviceEnum(o); };
  return CreateAggregatable(make, outer, riid, object);
}

HRESULT SystemDeviceEnum::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// An empty category gives S_FALSE with a null enumerator, so callers must test for S_OK before
// using the pointer. The moniker references collected in `list` pass to the enumerator; nothing
// here releases them.
HRESULT SystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) {
  if (!monikers) return E_POINTER;
  *monikers = nullptr;
  std::vector<IMoniker*> list;
  if (category == CLSID_AudioRendererCategory) AddAudioRenderers(&list);
  for (const RegisteredFilter& filter : FiltersOfCategory(category)) {
    if (IMoniker* m = MonikerOfFilter(filter)) list.push_back(m);
  }
  if (list.empty()) return S_FALSE;
  *monikers = CreateMonikerEnumerator(std::move(list));
  return *monikers ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vs::dshow
