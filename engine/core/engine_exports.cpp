/*
 * Forwards the exported entries to the engine's own factories and start-up pair; VnMtInitialize
 * adds the device list refresh and VnCreateStreamObject a null check.
 */
#include "engine/core/engine_exports.h"

#include "engine/core/engine_entry.h"
#include "engine/core/enum_stream_instance.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/renderer_factory.h"

VS_EXPORT HRESULT VnGetStreamInstanceMgr(IStreamInstanceMgr** out) { return GetStreamInstanceMgr(out); }

VS_EXPORT HRESULT VnCreateEnumStreamInstance(IEnumStreamInstance** out) { return CreateEnumStreamInstance(out); }

VS_EXPORT HRESULT VnCreateMixingBuffer(IMixingBuffer** out) { return CreateMixingBuffer(out); }

VS_EXPORT HRESULT VnMtInitialize(HWND host) {
  const HRESULT result = EngineInitialize(host);
  // The count is read after the start, so it is 1 only when this call raised it from 0; a nested
  // start leaves it at 2 or more and skips the refresh.
  if (EngineInitCount() == 1) RefreshDeviceListsAtStart();
  return result;
}

VS_EXPORT HRESULT VnMtUninitialize() { return EngineUninitialize(); }

VS_EXPORT HRESULT VnCreateMultiTrack(IMultiTrack** out) { return CreateMultiTrack(out); }

VS_EXPORT HRESULT VnCreateClip(IClip** out) { return CreateClip(nullptr, out); }

VS_EXPORT HRESULT VnCreateStreamObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  return CreateStreamObject(iid, out);
}
