/*
 * Creates renderers and captures behind their interfaces, turns an exception from a constructor
 * into E_OUTOFMEMORY, and rebuilds the device lists.
 */
#include "engine/devices/renderer_factory.h"

#include "engine/devices/device_lists.h"

void RefreshDeviceListsAtStart() {
  direct_sound_devices::Refresh();
  wave_out_devices::Refresh();
}

#include "engine/devices/direct_sound_renderer.h"
#include "engine/devices/wave_in_capture.h"
#include "engine/devices/wave_out_renderer.h"

HRESULT CreateSoundRenderer(LONG kind, ISoundRenderer** out) {
  if (!out) return E_POINTER;
  // Checked before anything is created, so an unknown kind leaves out untouched.
  if (kind != 0 && kind != 1) return E_OUTOFMEMORY;
  CDeviceWorker* object = nullptr;
  ISoundRenderer* renderer = nullptr;
  try {
    if (kind == 0) {
      auto* wave = new CWaveOutRenderer();
      object = wave;
      renderer = wave;
    } else {
      auto* sound = new CDirectSoundRenderer();
      object = sound;
      renderer = sound;
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  (void)object;
  // This reference belongs to the caller, who has to release it; the factory keeps none.
  renderer->AddRef();
  *out = renderer;
  return S_OK;
}

HRESULT CreateWaveInCapture(ISoundCapture** out) {
  if (!out) return E_POINTER;
  try {
    auto* capture = new CWaveInCapture();
    *out = capture;
    // The object goes out with one reference, owned by the caller.
    capture->AddRef();
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
