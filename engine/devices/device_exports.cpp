/*
 * Flat entry points that forward to the device lists and the factories, with `api` choosing the
 * list; other api values answer 0, as an empty list would. Counting rebuilds a list while fetching
 * a name only reads it, so a caller counts first and then asks for indexes 0 to count - 1.
 */
#include "engine/devices/device_exports.h"

#include "engine/devices/device_lists.h"
#include "engine/devices/renderer_factory.h"
#include "engine/devices/sound_ctrl_interfaces.h"

VS_EXPORT HRESULT VnCreateSoundRenderer(LONG, ISoundRenderer** out, LONG kind) { return CreateSoundRenderer(kind, out); }

VS_EXPORT HRESULT VnCreateSoundCapture(LONG, LONG, LONG) { return 0; }

VS_EXPORT LONG VnGetRendererDevices(LONG api) {
  if (api == 0) return wave_out_devices::Count();
  if (api == 1) return direct_sound_devices::Count();
  return 0;
}

VS_EXPORT LONG VnGetRendererDeviceName(LONG api, LONG index, char* text, LONG length) {
  if (api == 0) return wave_out_devices::GetName(index, text, length);
  if (api == 1) return direct_sound_devices::GetName(index, text, length);
  return 0;
}

// Capture knows the WaveIn list only, so api 1 counts 0 devices here.
VS_EXPORT LONG VnGetCaptureDevices(LONG api) { return api == 0 ? wave_in_devices::Count() : 0; }

VS_EXPORT LONG VnGetCaptureDeviceName(LONG api, LONG index, char* text, LONG length) {
  return api == 0 ? wave_in_devices::GetName(index, text, length) : 0;
}

VS_EXPORT HRESULT VnCreateSoundCtrl(REFIID iid, void** out, REFCLSID clsid) { return CreateSoundCtrl(iid, out, clsid); }
