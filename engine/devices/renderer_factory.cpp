#include "engine/devices/renderer_factory.h"

#include "engine/devices/device_lists.h"

void RefreshDeviceListsAtStart() {
  direct_sound_devices::Refresh();
  wave_out_devices::Refresh();
}

#include "engine/devices/wave_out_renderer.h"

HRESULT CreateSoundRenderer(LONG kind, ISoundRenderer** out) {
  if (!out) return E_POINTER;
  if (kind != 0 && kind != 1) return E_OUTOFMEMORY;
  CDeviceWorker* object = nullptr;
  ISoundRenderer* renderer = nullptr;
  try {
    if (kind == 0) {
      auto* wave = new CWaveOutRenderer();
      object = wave;
      renderer = wave;
    } else {
      return E_OUTOFMEMORY;
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  (void)object;
  renderer->AddRef();
  *out = renderer;
  return S_OK;
}
