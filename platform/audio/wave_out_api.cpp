// The flat WaveOut calls: argument checks, then the device object behind the handle.
#include <new>

#include "audio/wave_common.h"
#include "audio/wave_out.h"
#include "audio/wave_out_device.h"

using vs::audio::PcmDirection;
using vs::audio::WaveOutDevice;

namespace {

// The returned shared_ptr keeps the device object alive for the rest of the call, even if another
// thread closes the handle meanwhile. An empty pointer is what every caller below reports as
// MMSYSERR_INVALHANDLE.
std::shared_ptr<WaveOutDevice> Lookup(HWAVEOUT device) {
  return vs::kernel::HandleTable::Instance().Get<WaveOutDevice>(device);
}

}  // namespace

VS_API UINT waveOutGetNumDevs() { return static_cast<UINT>(vs::audio::ListDevices(PcmDirection::Playback).size()); }

VS_API MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, LPWAVEOUTCAPSA caps, UINT size) {
  // A size larger than our record is accepted, and only our own fields are written; a smaller one
  // would mean writing past the caller's memory.
  if (!caps || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
  // The answer is built in a zeroed local and copied out only on success, so a failed query leaves
  // the caller's record untouched and the unset maker fields read as 0.
  WAVEOUTCAPSA result{};
  if (MMRESULT error = vs::audio::FillCaps(PcmDirection::Playback, deviceId, result.szPname, &result.dwFormats,
                                           &result.wChannels)) {
    return error;
  }
  result.vDriverVersion = 0x0100;
  result.dwSupport = WAVECAPS_SAMPLEACCURATE;
  *caps = result;
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT waveOutGetErrorTextA(MMRESULT error, LPSTR text, UINT size) {
  return vs::audio::ErrorText(error, text, size);
}

VS_API MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                            DWORD_PTR instance, DWORD flags) {
  // Start is handed over as a member pointer because it needs the handle value the owner will see;
  // that value goes into every callback.
  return vs::audio::OpenWaveDevice(PcmDirection::Playback, &WaveOutDevice::Start, device, deviceId, format, callback, instance,
                                   flags);
}

VS_API MMRESULT waveOutClose(HWAVEOUT device) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // Close comes before Remove, so a refusal such as WAVERR_STILLPLAYING leaves the handle valid
  // and the caller can reset the device and close it again.
  if (MMRESULT error = object->Close()) return error;
  vs::kernel::HandleTable::Instance().Remove(device);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  // The handle is only checked for being open; preparing involves the header alone and never
  // touches the device.
  if (!Lookup(device)) return MMSYSERR_INVALHANDLE;
  return vs::audio::PrepareHeader(header, size);
}

VS_API MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (!Lookup(device)) return MMSYSERR_INVALHANDLE;
  return vs::audio::UnprepareHeader(header, size);
}

VS_API MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // This check must come first, because WaveOutDevice::Write dereferences the header without
  // testing it.
  if (MMRESULT error = vs::audio::CheckHeader(header, size)) return error;
  return object->Write(header);
}

VS_API MMRESULT waveOutPause(HWAVEOUT device) {
  auto object = Lookup(device);
  // The call blocks until the feeding thread has applied the pause, unless it is made from that
  // thread's own callback.
  return object ? object->Pause() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveOutRestart(HWAVEOUT device) {
  auto object = Lookup(device);
  return object ? object->Restart() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveOutReset(HWAVEOUT device) {
  auto object = Lookup(device);
  return object ? object->Reset() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT size) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // The position goes in as a frame count, with the format supplied for conversion into the unit
  // the caller wants.
  return vs::audio::FillPosition(object->Format(), object->PlayedFrames(), time, size);
}

VS_API MMRESULT VsWaveOutGetDeviceName(UINT deviceId, LPSTR name, UINT size) {
  return vs::audio::CopyDeviceName(PcmDirection::Playback, deviceId, name, size);
}

VS_API MMRESULT VsWaveOutGetPlayedFrames(HWAVEOUT device, ULONGLONG* frames) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // The handle is tested first, so a bad handle together with a null pointer reports the handle.
  if (!frames) return MMSYSERR_INVALPARAM;
  *frames = object->PlayedFrames();
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT VsWaveOutGetXrunCount(HWAVEOUT device, UINT* count) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  if (!count) return MMSYSERR_INVALPARAM;
  *count = object->XrunCount();
  return MMSYSERR_NOERROR;
}
