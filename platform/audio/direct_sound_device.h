// A DirectSound device object: its cooperative level and the buffers it creates on its device.
#pragma once

#include <atomic>
#include <string>

#include "audio/direct_sound.h"
#include "com/ref_count.h"

namespace vs::audio {

// Lives on the heap and is shared by reference count. It holds no list of its buffers; its only
// changing state is the count and the level.
class DirectSoundDevice final : public IDirectSound {
 public:
  explicit DirectSoundDevice(std::string device) : device_(std::move(device)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                                              IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                                 IDirectSoundBuffer** duplicate) override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT STDMETHODCALLTYPE Compact() override;
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override;
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) override;

 private:
  // Private, so that outside code cannot delete the object or put it on the stack: Release is what
  // ends it.
  ~DirectSoundDevice() = default;

  com::RefCount refs_;
  const std::string device_;
  // Atomic because primary buffers hold a pointer to it and SetCooperativeLevel may change it at
  // any time. 0 until a level is set.
  std::atomic<DWORD> level_{0};
};

}  // namespace vs::audio
