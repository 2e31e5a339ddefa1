// The primary buffer of a DirectSound device: it holds the device's format. Its data cannot be
// written (the layer offers no write-primary level); each secondary buffer plays on its own stream.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/direct_sound.h"
#include "com/ref_count.h"

namespace vs::audio {

class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  // `level` is the device's cooperative level, read at each SetFormat.
  PrimaryBuffer(IDirectSound* device, const std::atomic<DWORD>* level, DWORD flags);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
  HRESULT STDMETHODCALLTYPE Initialize(IUnknown* sound, LPCDSBUFFERDESC desc) override;
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                                 LPDWORD bytes2, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;
  HRESULT STDMETHODCALLTYPE Restore() override;

 private:
  ~PrimaryBuffer();

  com::RefCount refs_;
  IDirectSound* device_;  // one reference: the level lives in it
  const std::atomic<DWORD>* level_;
  const DWORD flags_;
  std::mutex mutex_;
  std::vector<BYTE> format_;
  bool playing_ = false;
};

}  // namespace vs::audio
