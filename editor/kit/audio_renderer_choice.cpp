/*
 * Turns the device settings into an audio renderer filter that the caller owns and must release.
 * CreateAudioRendererFilter picks the class and the wanted name, FindNamedDevice walks the
 * system's audio renderers for a match, and without one the class itself is created. COM must
 * already be initialised on the calling thread.
 */
#include "editor/kit/audio_renderer_choice.h"

#include <string>

#include "com/activation.h"
#include "com/com_ptr.h"
#include "com/guid.h"
#include "common/registry/settings_store.h"
#include "dshow/audio_renderer.h"
#include "dshow/device_enum.h"
#include "dshow/filter_mapper.h"
#include "dshow/interfaces.h"
#include "kernel/text.h"

namespace {

std::string PropertyText(IPropertyBag* bag, const char16_t* name) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  std::string text;
  if (SUCCEEDED(bag->Read(reinterpret_cast<LPCWSTR>(name), &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal) {
    char buffer[MAX_PATH] = {};
    // The last byte is never offered to the conversion, so the zeroed buffer stays terminated even
    // when the name does not fit.
    WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, buffer, sizeof(buffer) - 1, nullptr, nullptr);
    text = buffer;
  }
  // Frees the string, which is why its text was copied out first.
  VariantClear(&value);
  return text;
}

bool PropertyClsid(IPropertyBag* bag, CLSID& clsid) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  bool ok = SUCCEEDED(bag->Read(reinterpret_cast<LPCWSTR>(u"CLSID"), &value, nullptr)) && value.vt == VT_BSTR &&
            value.bstrVal && SUCCEEDED(CLSIDFromString(value.bstrVal, &clsid));
  VariantClear(&value);
  return ok;
}

// The first device of `chosen` whose name holds `wanted`, bound; null when none binds.
IBaseFilter* FindNamedDevice(REFCLSID chosen, const std::string& wanted) {
  IEnumMoniker* monikers = nullptr;
  // An empty category answers S_FALSE, a success code, with no enumerator, so FAILED would not
  // catch it.
  if (CreateDeviceEnumerator(CLSID_AudioRendererCategory, &monikers) != S_OK || !monikers) return nullptr;
  IBaseFilter* found = nullptr;
  IMoniker* moniker = nullptr;
  while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
      CLSID clsid{};
      const bool hasClsid = PropertyClsid(bag, clsid);
      std::string name = PropertyText(bag, u"FriendlyName");
      // A device without a friendly name can still be matched by the text of its class id.
      if (name.empty()) name = PropertyText(bag, u"CLSID");
      bag->Release();
      // The category lists WaveOut and DirectSound devices together, so the class is compared too.
      // The name test is a case-sensitive search: "Speakers" finds "Speakers (USB)".
      if (hasClsid && IsEqualGUID(clsid, chosen) && name.find(wanted) != std::string::npos) {
        // A device that will not bind leaves `found` null, and the loop goes on to the next match.
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&found)))) {
          found = nullptr;
        }
      }
    }
    moniker->Release();
    moniker = nullptr;
  }
  monikers->Release();
  return found;
}

}  // namespace

HRESULT CreateDeviceEnumerator(REFCLSID category, IEnumMoniker** monikers) {
  if (!monikers) return E_POINTER;
  *monikers = nullptr;
  ICreateDevEnum* devices = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices));
  if (FAILED(hr)) return hr;
  hr = devices->CreateClassEnumerator(category, monikers, 0);
  devices->Release();
  return hr;
}

HRESULT CreateAudioRendererFilter(IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  const CLSID* chosen = &CLSID_AudioRender;
  std::string wanted;
  ReadSettingString("Settings", "WaveOutDevice", "", wanted);
  if (ReadSettingInt("Settings", "DirectSoundUse", 0) != 0) {
    chosen = &CLSID_DSoundRender;
    ReadSettingString("Settings", "DirectSoundDevice", "", wanted);
  }
  if (wanted.size() >= MAX_PATH) wanted.resize(MAX_PATH - 1);
  IBaseFilter* found = wanted.empty() ? nullptr : FindNamedDevice(*chosen, wanted);
  // Reached with no name set, and also when the named device is gone or does not bind: playback
  // then falls back to the class's default device.
  if (!found) {
    HRESULT hr = CoCreateInstance(*chosen, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&found));
    if (FAILED(hr)) return hr;
  }
  *filter = found;
  return S_OK;
}

// Goes through the same choice as real playback, creating the filter and releasing it at once, so
// each call costs a full creation.
bool IsPlaybackDeviceAvailable() {
  IBaseFilter* filter = nullptr;
  if (FAILED(CreateAudioRendererFilter(&filter)) || !filter) return false;
  filter->Release();
  return true;
}
