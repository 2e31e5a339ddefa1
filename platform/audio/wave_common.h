// Checks and look-ups shared by the WaveOut and WaveIn calls.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "audio/pcm_format.h"
#include "audio/pcm_stream.h"
#include "audio/wave_callback.h"
#include "kernel/handles.h"

namespace vs::audio {

// The device name of an identifier (WAVE_MAPPER is device 0); false for an unknown one.
bool DeviceName(PcmDirection direction, UINT deviceId, std::string* name);
MMRESULT CopyDeviceName(PcmDirection direction, UINT deviceId, LPSTR text, UINT size);
// Fills the fields the two capability records share.
MMRESULT FillCaps(PcmDirection direction, UINT_PTR deviceId, CHAR* name, DWORD* formats, WORD* channels);
// MMSYSERR_INVALPARAM for a missing header, a short size or data missing for a non-empty length.
MMRESULT CheckHeader(const WAVEHDR* header, UINT size);
MMRESULT PrepareHeader(WAVEHDR* header, UINT size);
MMRESULT UnprepareHeader(WAVEHDR* header, UINT size);
MMRESULT ErrorText(MMRESULT error, LPSTR text, UINT size);
// Fills a position record from a frame count.
MMRESULT FillPosition(const PcmFormat& format, ULONGLONG frames, LPMMTIME time, UINT size);

// waveOutOpen and waveInOpen: checks the arguments, opens the PCM and, unless only a query was
// asked, puts a new `Device` in the handle table and calls its `begin` with that handle.
template <typename Device, typename Handle>
MMRESULT OpenWaveDevice(PcmDirection direction, void (Device::*begin)(HANDLE), Handle* device, UINT deviceId,
                        const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (!format || (!device && !query)) return MMSYSERR_INVALPARAM;
  if (device) *device = nullptr;
  PcmFormat pcmFormat;
  if (MMRESULT error = ParseWaveFormat(format, &pcmFormat)) return error;
  WaveCallback notify;
  if (MMRESULT error = WaveCallback::Make(flags, callback, instance, &notify)) return error;
  std::string name;
  if (!DeviceName(direction, deviceId, &name)) return MMSYSERR_BADDEVICEID;
  std::unique_ptr<PcmStream> pcm;
  if (MMRESULT error = OpenPcm(name, direction, pcmFormat, BufferingFor(direction, pcmFormat.rate), &pcm)) {
    return error;
  }
  if (query) return MMSYSERR_NOERROR;
  std::shared_ptr<Device> object;
  try {
    object = std::make_shared<Device>(std::move(pcm), pcmFormat, notify);
    if constexpr (requires { object->deviceName; }) object->deviceName = name;
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  HANDLE handle = vs::kernel::HandleTable::Instance().Insert(object);
  if (!handle) return MMSYSERR_NOMEM;
  ((*object).*begin)(handle);
  *device = static_cast<Handle>(handle);
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
