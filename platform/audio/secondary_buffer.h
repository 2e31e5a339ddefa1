// A DirectSound secondary buffer: its memory is played once or looping through a PCM stream of its
// own, fed a little ahead of the play cursor by a thread, and its notification events are set as the
// play cursor passes their offsets.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/direct_sound.h"
#include "audio/pcm_stream.h"
#include "com/ref_count.h"

namespace vs::audio {

class SecondaryBuffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
 public:
  // `desc` is checked by the caller except for its format.
  static HRESULT Create(const std::string& device, const DSBUFFERDESC& desc, IDirectSoundBuffer** buffer);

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

  HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

 private:
  struct Notification {
    DWORD offset;  // bytes, or DSBPN_OFFSETSTOP
    HANDLE event;
  };

  SecondaryBuffer(std::string device, const DSBUFFERDESC& desc, const PcmFormat& format,
                  std::vector<BYTE> formatBytes, std::unique_ptr<PcmStream> pcm);
  ~SecondaryBuffer();

  void Run();
  // Caller holds the lock. Positions are frames from the buffer's start, unrolled over the loops.
  LONGLONG PlayedLocked();
  LONGLONG FedLocked() const { return base_ + static_cast<LONGLONG>(pcmWritten_); }
  // Sets the events of offsets the play cursor passed since the last look.
  void NotifyPassedLocked();
  void NotifyStopLocked();
  // Stops feeding and discards what the stream holds; playing goes on from `frame` if it was playing.
  void RestartAtLocked(std::unique_lock<std::mutex>& lock, LONGLONG frame);
  static HRESULT OpenResult(MMRESULT result);

  com::RefCount refs_;
  const std::string device_;
  const DWORD flags_;
  const PcmFormat format_;
  const std::vector<BYTE> formatBytes_;
  const LONGLONG frames_;
  std::vector<BYTE> memory_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable applied_;
  std::unique_ptr<PcmStream> pcm_;
  std::vector<Notification> notifications_;
  LONGLONG base_ = 0;          // frame the stream's first frame came from
  ULONGLONG pcmWritten_ = 0;   // frames handed to the stream since it last started
  LONGLONG lastNotified_ = -1; // play position of the last look for passed offsets
  ULONGLONG generation_ = 0;
  ULONGLONG requested_ = 0, appliedRequest_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  bool quit_ = false;
  std::vector<BYTE> staging_;
  std::thread thread_;
};

}  // namespace vs::audio
