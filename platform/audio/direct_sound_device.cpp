/*
 * Implements the DirectSound device object and the flat calls that create and enumerate such
 * objects. DirectSoundCreate finds a device by hashing the name of every playback device into a
 * GUID and comparing, then gives the name to a DirectSoundDevice, which passes it to each
 * secondary buffer it creates. A primary buffer instead gets the device object and a pointer to
 * its cooperative level. Duplicated buffers and speaker configuration are refused as unsupported.
 */
#include "audio/direct_sound_device.h"

#include <cstddef>
#include <new>
#include <vector>

#include "audio/device_guid.h"
#include "audio/pcm_stream.h"
#include "audio/primary_buffer.h"
#include "audio/secondary_buffer.h"
#include "user/windows.h"

namespace vs::audio {

HRESULT DirectSoundDevice::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSound) {
    *object = static_cast<IDirectSound*>(this);
    // The pointer handed out counts as a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DirectSoundDevice::Release() {
  // The count is kept in a local because refs_ no longer exists once the object has deleted
  // itself.
  ULONG count = refs_.Drop();
  if (count == 0) delete this;
  return count;
}

HRESULT DirectSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) {
  if (!buffer) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // The short form of the description ends before the 3D algorithm.
  if (!desc || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm))) {
    return DSERR_INVALIDPARAM;
  }
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    // A primary buffer is described without a size or a format; giving either, or one of these
    // three flags, is an error.
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
        (desc->dwFlags & (DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC))) {
      return DSERR_INVALIDPARAM;
    }
    try {
      *buffer = new PrimaryBuffer(this, &level_, desc->dwFlags);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
  }
  return SecondaryBuffer::Create(device_, *desc, buffer);
}

HRESULT DirectSoundDevice::GetCaps(LPDSCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  // Fields not set below stay zero, so hardware mixing, 3D buffers and device memory are reported
  // as absent.
  DSCAPS result{};
  result.dwSize = sizeof(DSCAPS);
  // Mixing is done in software by the back end, which converts any rate.
  result.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                   DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                   DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  result.dwMinSecondarySampleRate = 8000;
  result.dwMaxSecondarySampleRate = 192000;
  result.dwPrimaryBuffers = 1;
  *caps = result;
  return DS_OK;
}

HRESULT DirectSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** duplicate) {
  if (duplicate) *duplicate = nullptr;
  return DSERR_UNSUPPORTED;
}

HRESULT DirectSoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
  // Zero is refused here, so a level_ of 0 can only mean that no level has been set yet.
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY || !IsWindow(window)) return DSERR_INVALIDPARAM;
  level_ = level;
  return DS_OK;
}

// Nothing is moved; the call only checks the level. DSSCL_NORMAL (1) or no level (0) fails,
// DSSCL_PRIORITY (2) and above succeed.
HRESULT DirectSoundDevice::Compact() { return level_.load() >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED; }

HRESULT DirectSoundDevice::GetSpeakerConfig(LPDWORD config) {
  if (!config) return DSERR_INVALIDPARAM;
  return DSERR_UNSUPPORTED;
}

HRESULT DirectSoundDevice::SetSpeakerConfig(DWORD) { return DSERR_UNSUPPORTED; }

// The constructor already ties the object to its device, so there is nothing left to initialize.
HRESULT DirectSoundDevice::Initialize(LPCGUID) { return DSERR_ALREADYINITIALIZED; }

}  // namespace vs::audio

VS_API HRESULT DirectSoundCreate(LPCGUID device, IDirectSound** sound, IUnknown* outer) {
  if (!sound) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  std::vector<std::string> devices = vs::audio::ListDevices(vs::audio::PcmDirection::Playback);
  if (devices.empty()) return DSERR_NODRIVER;
  std::string name = devices.front();
  // GUID_NULL is treated like a null pointer: both keep the first listed device as the default.
  if (device && !IsEqualGUID(*device, GUID_NULL)) {
    name.clear();
    // A GUID cannot be turned back into a name, so each candidate's GUID is computed again. The
    // name stays empty if none matches.
    for (const std::string& candidate : devices) {
      if (IsEqualGUID(vs::audio::DeviceGuid(candidate), *device)) name = candidate;
    }
    if (name.empty()) return DSERR_NODRIVER;
  }
  try {
    *sound = new vs::audio::DirectSoundDevice(name);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

VS_API HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // This entry comes even when there are no devices, although DirectSoundCreate then returns
  // DSERR_NODRIVER. Stopping early still counts as success.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  for (const std::string& name : vs::audio::ListDevices(vs::audio::PcmDirection::Playback)) {
    // The GUID and the name live only for this round of the loop, so a callback that wants to keep
    // them must copy them.
    GUID guid = vs::audio::DeviceGuid(name);
    if (!callback(&guid, name.c_str(), name.c_str(), context)) break;
  }
  return DS_OK;
}
