// The flat WaveIn calls: argument checks, then the device object behind the handle.
#include <new>

#include "audio/wave_common.h"
#include "audio/wave_in.h"
#include "audio/wave_in_device.h"

using vs::audio::PcmDirection;
using vs::audio::WaveInDevice;

namespace {

// The shared pointer keeps the device object alive for the length of a call, even if another
// thread closes the handle meanwhile. The callers answer an empty one with MMSYSERR_INVALHANDLE.
std::shared_ptr<WaveInDevice> Lookup(HWAVEIN device) {
  return vs::kernel::HandleTable::Instance().Get<WaveInDevice>(device);
}

}  // namespace

VS_API UINT waveInGetNumDevs() { return static_cast<UINT>(vs::audio::ListDevices(PcmDirection::Capture).size()); }

VS_API MMRESULT waveInGetDevCapsA(UINT_PTR deviceId, LPWAVEINCAPSA caps, UINT size) {
  if (!caps || size < sizeof(WAVEINCAPSA)) return MMSYSERR_INVALPARAM;
  // Filled locally and copied out at the end, so a failure leaves the caller's record untouched.
  // The braces zero the fields that are not set below.
  WAVEINCAPSA result{};
  if (MMRESULT error = vs::audio::FillCaps(PcmDirection::Capture, deviceId, result.szPname, &result.dwFormats,
                                           &result.wChannels)) {
    return error;
  }
  result.vDriverVersion = 0x0100;
  *caps = result;
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT waveInGetErrorTextA(MMRESULT error, LPSTR text, UINT size) {
  return vs::audio::ErrorText(error, text, size);
}

VS_API MMRESULT waveInOpen(LPHWAVEIN device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                           DWORD_PTR instance, DWORD flags) {
  // Begin goes in as a member pointer because it needs the handle, which exists only once the
  // template has put the object in the table. WIM_OPEN is therefore sent before *device is
  // written.
  return vs::audio::OpenWaveDevice(PcmDirection::Capture, &WaveInDevice::Begin, device, deviceId, format, callback, instance,
                                   flags);
}

VS_API MMRESULT waveInClose(HWAVEIN device) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // A refused close, with headers still queued, leaves the handle valid, so the owner can reset
  // and close again. Remove comes last because the close message still carries the handle.
  if (MMRESULT error = object->Close()) return error;
  vs::kernel::HandleTable::Instance().Remove(device);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  // The device only has to exist; preparing changes the header's flags and nothing in the device.
  if (!Lookup(device)) return MMSYSERR_INVALHANDLE;
  return vs::audio::PrepareHeader(header, size);
}

VS_API MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  if (!Lookup(device)) return MMSYSERR_INVALHANDLE;
  return vs::audio::UnprepareHeader(header, size);
}

VS_API MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // Add reads and writes the header without testing the pointer, so the check has to come first.
  if (MMRESULT error = vs::audio::CheckHeader(header, size)) return error;
  return object->Add(header);
}

VS_API MMRESULT waveInStart(HWAVEIN device) {
  auto object = Lookup(device);
  return object ? object->Start() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveInStop(HWAVEIN device) {
  auto object = Lookup(device);
  return object ? object->Stop() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveInReset(HWAVEIN device) {
  auto object = Lookup(device);
  return object ? object->Reset() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT waveInGetPosition(HWAVEIN device, LPMMTIME time, UINT size) {
  auto object = Lookup(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // The frame count is taken under the device's lock and goes back to 0 on a reset, so the
  // position does too.
  return vs::audio::FillPosition(object->Format(), object->CapturedFrames(), time, size);
}

VS_API MMRESULT VsWaveInGetDeviceName(UINT deviceId, LPSTR name, UINT size) {
  return vs::audio::CopyDeviceName(PcmDirection::Capture, deviceId, name, size);
}

VS_API MMRESULT VsWaveInGetXrunCount(HWAVEIN device, UINT* count) {
  auto object = Lookup(device);
  // The handle is tested before the pointer, so a call with both wrong reports the handle.
  if (!object) return MMSYSERR_INVALHANDLE;
  if (!count) return MMSYSERR_INVALPARAM;
  *count = object->XrunCount();
  return MMSYSERR_NOERROR;
}
