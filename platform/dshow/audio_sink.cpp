#include "dshow/audio_sink.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/direct_sound.h"
#include "audio/wave_out.h"
#include "com/com_ptr.h"
#include "dshow/results.h"
#include "dshow/sync.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace vs::dshow {
namespace {

// How much a sink queues ahead of what is heard.
constexpr DWORD kQueueMilliseconds = 200;
constexpr DWORD kWaveOutHeaders = 4;
// A DirectSound sink's queue, what it holds before it starts, and how far beyond the device's write
// cursor late data goes.
constexpr DWORD kSoundQueueMilliseconds = 1000;
constexpr DWORD kSoundPrefillMilliseconds = 300;
constexpr DWORD kSoundMarginMilliseconds = 60;
// The poll interval of waits that have no device event.
constexpr DWORD kPollMilliseconds = 5;

HRESULT FromMm(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR: return S_OK;
    case MMSYSERR_BADDEVICEID:
    case MMSYSERR_NODRIVER: return VFW_E_NO_AUDIO_HARDWARE;
    case MMSYSERR_ALLOCATED: return HRESULT_FROM_WIN32(ERROR_BUSY);
    case WAVERR_BADFORMAT: return VFW_E_TYPE_NOT_ACCEPTED;
    case MMSYSERR_NOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

DWORD Aligned(DWORD bytes, DWORD block) { return std::max<DWORD>(block, bytes - bytes % block); }

// The headers' states are the sink's own, moved by the device's done callback: the flags in the
// headers belong to the device thread.
class WaveOutSink final : public AudioSink {
 public:
  WaveOutSink(const WAVEFORMATEX& format) : format_(format) {}

  ~WaveOutSink() override {
    if (!device_) return;
    waveOutReset(device_);
    for (Header& h : headers_) waveOutUnprepareHeader(device_, &h.header, sizeof(WAVEHDR));
    waveOutClose(device_);
  }

  HRESULT Open(UINT deviceId) {
    const DWORD size = Aligned(format_.nAvgBytesPerSec * kQueueMilliseconds / 1000 / kWaveOutHeaders, format_.nBlockAlign);
    headers_.resize(kWaveOutHeaders);
    HWAVEOUT device = nullptr;
    const MMRESULT opened = waveOutOpen(&device, deviceId, &format_, reinterpret_cast<DWORD_PTR>(&Done),
                                        reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (opened != MMSYSERR_NOERROR) return FromMm(opened);
    device_ = device;
    waveOutPause(device_);
    for (Header& h : headers_) {
      h.data.resize(size);
      h.header.lpData = reinterpret_cast<LPSTR>(h.data.data());
      h.header.dwBufferLength = size;
      const MMRESULT prepared = waveOutPrepareHeader(device_, &h.header, sizeof(WAVEHDR));
      if (prepared != MMSYSERR_NOERROR) return FromMm(prepared);
    }
    return S_OK;
  }

  HRESULT Write(const BYTE* data, DWORD bytes, HANDLE abort) override {
    while (bytes > 0) {
      Header* free = nullptr;
      {
        std::lock_guard guard(lock_);
        for (Header& h : headers_) {
          if (!h.queued) {
            free = &h;
            free->queued = true;
            ++busy_;
            break;
          }
        }
      }
      if (!free) {
        HANDLE handles[2] = {done_, abort};
        if (WaitForMultipleObjects(abort ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return S_FALSE;
        continue;
      }
      const DWORD n = std::min<DWORD>(bytes, static_cast<DWORD>(free->data.size()));
      std::memcpy(free->data.data(), data, n);
      free->header.dwBufferLength = n;
      {
        std::lock_guard guard(lock_);
        queuedBytes_ += n;
      }
      const MMRESULT written = waveOutWrite(device_, &free->header, sizeof(WAVEHDR));
      if (written != MMSYSERR_NOERROR) {
        Finished(&free->header);
        return FromMm(written);
      }
      data += n;
      bytes -= n;
    }
    return S_OK;
  }

  void Play() override {
    {
      std::lock_guard guard(lock_);
      playing_ = true;
    }
    waveOutRestart(device_);
  }
  void Pause() override {
    {
      std::lock_guard guard(lock_);
      playing_ = false;
    }
    waveOutPause(device_);
  }
  void Reset() override {
    // Every header comes back through the callback before the reset returns.
    waveOutReset(device_);
    waveOutPause(device_);
    ULONGLONG frames = 0;
    VsWaveOutGetPlayedFrames(device_, &frames);
    std::lock_guard guard(lock_);
    playing_ = false;
    // The device counts from its opening: what was queued and dropped counts as heard.
    base_ = frames * format_.nBlockAlign;
    queuedBytes_ = 0;
  }

  bool Drain(HANDLE abort) override {
    for (;;) {
      {
        std::lock_guard guard(lock_);
        if (busy_ == 0) return true;
      }
      HANDLE handles[2] = {done_, abort};
      if (WaitForMultipleObjects(abort ? 2 : 1, handles, FALSE, 50) == WAIT_OBJECT_0 + 1) return false;
    }
  }

  bool Position(ULONGLONG* playedBytes) override {
    ULONGLONG frames = 0;
    VsWaveOutGetPlayedFrames(device_, &frames);
    const ULONGLONG bytes = frames * format_.nBlockAlign;
    std::lock_guard guard(lock_);
    *playedBytes = std::min(bytes > base_ ? bytes - base_ : 0, queuedBytes_);
    return playing_ && *playedBytes < queuedBytes_;
  }

 private:
  struct Header {
    WAVEHDR header{};
    std::vector<BYTE> data;
    bool queued = false;
  };

  static void CALLBACK Done(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message == WOM_DONE) reinterpret_cast<WaveOutSink*>(instance)->Finished(reinterpret_cast<WAVEHDR*>(param1));
  }
  void Finished(WAVEHDR* header) {
    {
      std::lock_guard guard(lock_);
      for (Header& h : headers_) {
        if (&h.header == header && h.queued) {
          h.queued = false;
          --busy_;
        }
      }
    }
    done_.Set();
  }

  const WAVEFORMATEX format_;
  std::mutex lock_;
  HWAVEOUT device_ = nullptr;
  CAMEvent done_;
  std::vector<Header> headers_;
  DWORD busy_ = 0;
  bool playing_ = false;
  ULONGLONG base_ = 0;         // device bytes before the last reset
  ULONGLONG queuedBytes_ = 0;  // bytes written since then
};

// A looping secondary buffer written ahead of the device's write cursor and cleared behind its play
// cursor, so that a starved buffer plays silence. A buffer that has played all it was given is
// stopped at the next look (within a poll interval) and starts again with the next data. The device
// reads well ahead of its play cursor (its own stream's buffer): the queue is kept longer than that,
// playing starts once a part of it is filled, and the buffer is twice the queue, so that what the
// device reads never meets what is written or cleared.
class DirectSoundSink final : public AudioSink {
 public:
  explicit DirectSoundSink(const WAVEFORMATEX& format) : format_(format) {}

  HRESULT Open(const GUID* device) {
    HRESULT hr = DirectSoundCreate(device, sound_.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr)) return hr == DSERR_NODRIVER ? VFW_E_NO_AUDIO_HARDWARE : hr;
    size_ = Aligned(format_.nAvgBytesPerSec * kSoundQueueMilliseconds * 2 / 1000, format_.nBlockAlign);
    prefill_ = Aligned(format_.nAvgBytesPerSec * kSoundPrefillMilliseconds / 1000, format_.nBlockAlign);
    margin_ = Aligned(format_.nAvgBytesPerSec * kSoundMarginMilliseconds / 1000, format_.nBlockAlign);
    WAVEFORMATEX wf = format_;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = size_;
    desc.lpwfxFormat = &wf;
    hr = sound_->CreateSoundBuffer(&desc, buffer_.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr)) return hr == DSERR_BADFORMAT ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    Clear(0, size_);
    return S_OK;
  }

  ~DirectSoundSink() override {
    if (buffer_) buffer_->Stop();
  }

  HRESULT Write(const BYTE* data, DWORD bytes, HANDLE abort) override {
    const ULONGLONG limit = size_ / 2;
    while (bytes > 0) {
      {
        std::lock_guard guard(lock_);
        UpdateLocked();
        SkipTakenLocked();
        const ULONGLONG queued = written_ - played_;
        if (queued < limit) {
          const DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(bytes, limit - queued));
          HRESULT hr = CopyLocked(data, n);
          if (FAILED(hr)) return hr;
          data += n;
          bytes -= n;
          if (wantPlay_ && !playing_ && written_ - played_ >= prefill_) StartLocked();
          continue;
        }
      }
      if (abort && WaitForSingleObject(abort, kPollMilliseconds) == WAIT_OBJECT_0) return S_FALSE;
      if (!abort) Sleep(kPollMilliseconds);
    }
    return S_OK;
  }

  void Play() override {
    std::lock_guard guard(lock_);
    wantPlay_ = true;
    if (written_ - played_ >= prefill_) StartLocked();
  }
  void Pause() override {
    std::lock_guard guard(lock_);
    UpdateLocked();
    wantPlay_ = false;
    StopLocked();
  }
  void Reset() override {
    std::lock_guard guard(lock_);
    wantPlay_ = false;
    StopLocked();
    buffer_->SetCurrentPosition(0);
    Clear(0, size_);
    cursor_ = 0;
    writeOffset_ = 0;
    written_ = 0;
    played_ = 0;
  }

  bool Drain(HANDLE abort) override {
    for (;;) {
      {
        std::lock_guard guard(lock_);
        // The end of the stream: what is queued plays even when it is less than the prefill.
        if (wantPlay_ && !playing_ && written_ > played_) StartLocked();
        UpdateLocked();
        if (played_ >= written_) return true;
      }
      if (abort && WaitForSingleObject(abort, kPollMilliseconds) == WAIT_OBJECT_0) return false;
      if (!abort) Sleep(kPollMilliseconds);
    }
  }

  bool Position(ULONGLONG* playedBytes) override {
    std::lock_guard guard(lock_);
    UpdateLocked();
    *playedBytes = played_;
    return playing_ && played_ < written_;
  }

 private:
  void StartLocked() {
    DWORD play = 0, write = 0;
    buffer_->GetCurrentPosition(&play, &write);
    cursor_ = play;
    if (SUCCEEDED(buffer_->Play(0, 0, DSBPLAY_LOOPING))) playing_ = true;
  }
  void StopLocked() {
    buffer_->Stop();
    playing_ = false;
  }

  // Counts what the play cursor passed and clears it; a buffer that played all it had stops, and
  // the next data goes where the cursor stands.
  void UpdateLocked() {
    if (!playing_) return;
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return;
    // A cursor a little behind the last look (a restart reports what was heard before it) has
    // not moved: it never runs ahead by half the buffer between two looks.
    const DWORD moved = (play + size_ - cursor_) % size_;
    if (moved > 0 && moved < size_ / 2) {
      Clear(cursor_, moved);
      cursor_ = play;
      played_ += moved;
    }
    if (played_ >= written_) {
      StopLocked();
      played_ = written_;
      writeOffset_ = cursor_;
    }
  }

  // Data too late for the region the device has already read goes after it; that region plays out
  // as it was (silence, once cleared).
  void SkipTakenLocked() {
    if (!playing_) return;
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return;
    const DWORD lead = (write + size_ - play) % size_;
    if (written_ - played_ < lead + margin_) {
      written_ = played_ + lead + margin_;
      writeOffset_ = (write + margin_) % size_;
    }
  }

  HRESULT CopyLocked(const BYTE* data, DWORD bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    const HRESULT hr = buffer_->Lock(writeOffset_, bytes, &part1, &bytes1, &part2, &bytes2, 0);
    if (FAILED(hr)) return hr;
    std::memcpy(part1, data, bytes1);
    if (part2) std::memcpy(part2, data + bytes1, bytes2);
    buffer_->Unlock(part1, bytes1, part2, bytes2);
    writeOffset_ = (writeOffset_ + bytes) % size_;
    written_ += bytes;
    return S_OK;
  }

  void Clear(DWORD offset, DWORD bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (FAILED(buffer_->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0))) return;
    const int silence = format_.wBitsPerSample == 8 ? 0x80 : 0;
    std::memset(part1, silence, bytes1);
    if (part2) std::memset(part2, silence, bytes2);
    buffer_->Unlock(part1, bytes1, part2, bytes2);
  }

  const WAVEFORMATEX format_;
  std::mutex lock_;
  vs::com::ComPtr<IDirectSound> sound_;
  vs::com::ComPtr<IDirectSoundBuffer> buffer_;
  DWORD size_ = 0;
  DWORD prefill_ = 0;  // queued before the buffer starts
  DWORD margin_ = 0;   // kept beyond the device's write cursor
  DWORD cursor_ = 0;       // the play cursor at the last look
  DWORD writeOffset_ = 0;  // where the next data goes
  ULONGLONG written_ = 0;
  ULONGLONG played_ = 0;
  bool wantPlay_ = false;
  bool playing_ = false;
};

}  // namespace

HRESULT OpenWaveOutSink(UINT deviceId, const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) {
  auto made = std::make_unique<WaveOutSink>(format);
  const HRESULT hr = made->Open(deviceId);
  if (FAILED(hr)) return hr;
  *sink = std::move(made);
  return S_OK;
}

HRESULT OpenDirectSoundSink(const GUID* device, const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) {
  auto made = std::make_unique<DirectSoundSink>(format);
  const HRESULT hr = made->Open(device);
  if (FAILED(hr)) return hr;
  *sink = std::move(made);
  return S_OK;
}

}  // namespace vs::dshow
