/*
 * Answers the DirectSound buffer calls for a buffer that has settings but no sample memory. What
 * it really keeps is the format bytes and the playing flag, both guarded by mutex_. The device's
 * cooperative level is read through a shared atomic and decides whether SetFormat is allowed and
 * which error Lock gives. Calls that would need sample data or a play position return errors, and
 * volume and pan accept only their neutral values.
 */
#include "audio/primary_buffer.h"

#include <cstring>

#include "audio/pcm_format.h"

namespace vs::audio {

PrimaryBuffer::PrimaryBuffer(IDirectSound* device, const std::atomic<DWORD>* level, DWORD flags)
    : device_(device), level_(level), flags_(flags) {
  device_->AddRef();
  // Until set, the device's format is 22050 Hz, 8 bits, stereo, as the platform's is.
  WAVEFORMATEX initial{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
  const BYTE* raw = reinterpret_cast<const BYTE*>(&initial);
  // Kept as raw bytes because SetFormat may store a record longer than WAVEFORMATEX.
  format_.assign(raw, raw + sizeof(initial));
}

// This may destroy the device and the level with it, so level_ must not be read afterwards.
PrimaryBuffer::~PrimaryBuffer() { device_->Release(); }

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    *object = static_cast<IDirectSoundBuffer*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The count is held in a local because refs_ is gone once the object is deleted. The destructor is
// private, so outside code must end the object's life through here.
ULONG PrimaryBuffer::Release() {
  ULONG count = refs_.Drop();
  if (count == 0) delete this;
  return count;
}

HRESULT PrimaryBuffer::GetCaps(LPDSBCAPS caps) {
  // The caller must fill in dwSize first; any other size is refused and nothing is written.
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = 0;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD, LPDWORD) { return DSERR_UNSUPPORTED; }

// Meant to be called twice: with a null format it reports the size needed, then with a buffer of
// at least that size it copies the record. A smaller buffer gets an error and no partial copy.
HRESULT PrimaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) {
  if (!format && !written) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  if (!format) {
    *written = static_cast<DWORD>(format_.size());
    return DS_OK;
  }
  if (size < format_.size()) return DSERR_INVALIDPARAM;
  std::memcpy(format, format_.data(), format_.size());
  if (written) *written = static_cast<DWORD>(format_.size());
  return DS_OK;
}

HRESULT PrimaryBuffer::GetVolume(LPLONG volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  // The control flag from creation decides whether volume exists at all. The answer is fixed
  // because SetVolume accepts no other value.
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  *volume = DSBVOLUME_MAX;
  return DS_OK;
}

HRESULT PrimaryBuffer::GetPan(LPLONG pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  *pan = DSBPAN_CENTER;
  return DS_OK;
}

HRESULT PrimaryBuffer::GetFrequency(LPDWORD) { return DSERR_CONTROLUNAVAIL; }

HRESULT PrimaryBuffer::GetStatus(LPDWORD status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  *status = playing_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
  return DS_OK;
}

HRESULT PrimaryBuffer::Initialize(IUnknown*, LPCDSBUFFERDESC) { return DSERR_ALREADYINITIALIZED; }

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) {
  // Both outcomes are errors, so no caller ever gets a pointer. The levels are ordered numbers,
  // hence the comparison.
  return level_->load() < DSSCL_WRITEPRIMARY ? DSERR_PRIOLEVELNEEDED : DSERR_UNSUPPORTED;
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
  // The primary buffer only ever plays looping.
  if (reserved != 0 || !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mutex_);
  playing_ = true;
  return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) { return DSERR_INVALIDCALL; }

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format) {
  if (!format) return DSERR_INVALIDPARAM;
  // The level is checked before the format, so a caller below priority level gets the level error
  // even for a bad format.
  if (level_->load() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  PcmFormat parsed;
  if (ParseWaveFormat(format, &parsed) != MMSYSERR_NOERROR) return DSERR_BADFORMAT;
  // A plain PCM record is stored without its cbSize being looked at. For other tags the extra
  // bytes count: an extensible record with a cbSize of 22 is stored as 40 bytes.
  size_t size = format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + format->cbSize;
  const BYTE* raw = reinterpret_cast<const BYTE*>(format);
  std::lock_guard lock(mutex_);
  format_.assign(raw, raw + size);
  return DS_OK;
}

HRESULT PrimaryBuffer::SetVolume(LONG volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  // Full volume succeeds as it changes nothing; an attenuation within range, such as -600, is
  // reported as unsupported, and one out of range as a bad parameter.
  return volume == DSBVOLUME_MAX ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT PrimaryBuffer::SetPan(LONG pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
  // As with volume, only the neutral value succeeds: 0 is accepted, 500 is unsupported and 10001
  // is a bad parameter.
  return pan == DSBPAN_CENTER ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT PrimaryBuffer::SetFrequency(DWORD) { return DSERR_CONTROLUNAVAIL; }

HRESULT PrimaryBuffer::Stop() {
  std::lock_guard lock(mutex_);
  playing_ = false;
  return DS_OK;
}

// Lock never succeeds, so there is never a locked part to give back.
HRESULT PrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) { return DSERR_INVALIDCALL; }

// There is no sample memory here that could be lost, so there is nothing to restore.
HRESULT PrimaryBuffer::Restore() { return DS_OK; }

}  // namespace vs::audio
