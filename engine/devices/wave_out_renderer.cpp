/*
 * Turns a song's tracks into queued sound: the transport calls become commands that HandleCommand
 * runs, and a tick makes Refill fill and write the buffers that are free. SetMultiTrack has to
 * come before Open, which needs its song and format, and Open leaves the device paused until Run.
 * A finished buffer comes back through WaveOutCallback, which posts the next tick. bufferLock_
 * guards the device and its buffers, positionLock_ the handle for position queries, historyLock_
 * the levels; where two are held, bufferLock_ is taken first. Flush works on its caller's thread
 * and meets the worker at these locks.
 */
#include "engine/devices/wave_out_renderer.h"

#include <algorithm>
#include <cstring>

#include "audio/buffering.h"
#include "engine/core/engine_entry.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/devices/device_lists.h"
#include "engine/devices/track_io.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace {

// Tries for a device that reports itself in use; with the one-second sleep after each, OpenOutput
// gives up after about six seconds.
constexpr int kOpenAttempts = 6;

// 32 bits always means float samples here; every other depth is integer PCM.
void SetPlainFormat(WaveFormat* format, DWORD rate, WORD bits, WORD channels) {
  if (bits == 32) {
    format->SetFloat32(rate, channels);
  } else {
    format->SetPcm(rate, bits, channels);
  }
}

}  // namespace

// Derived from the block size, not from the nominal depth: a stereo format with 6-byte frames
// gives 6 / 2 * 8 = 24, even if only 20 bits are used. A format without channels counts as one
// channel, which avoids a division by zero.
LONG ContainerBits(const WaveFormat& format) {
  const WORD channels = format.Channels() ? format.Channels() : 1;
  return (format.BlockAlign() / channels) * 8;
}

// MMRESULT errors are positive and would pass a "< 0" test, so each is turned into a negative
// HRESULT before it leaves this class.
HRESULT WaveOutResultCode(MMRESULT error) {
  switch (error) {
    case MMSYSERR_NOERROR: return S_OK;
    case MMSYSERR_BADDEVICEID: return static_cast<HRESULT>(0x83E80836);
    case MMSYSERR_ALLOCATED: return static_cast<HRESULT>(0x83E80835);
    case MMSYSERR_NOMEM: return static_cast<HRESULT>(0x83E80064);
    case WAVERR_BADFORMAT: return static_cast<HRESULT>(0x83E803EA);
    default: return static_cast<HRESULT>(0x83E80001);
  }
}

CWaveOutRenderer::CWaveOutRenderer() {
  outputFormat_.SetPcm(44100, 16, 2);
  deviceFormat_.Assign(outputFormat_);
  if (StartWorker(THREAD_PRIORITY_HIGHEST, 0) < 0) throw CVsSSException(E_FAIL);
}

// The worker is stopped first, so this CloseOutput runs on the destroying thread and not beside a
// command that still uses the buffers.
CWaveOutRenderer::~CWaveOutRenderer() {
  StopWorker();
  CloseOutput();
}

STDMETHODIMP CWaveOutRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundRenderer) return ReturnInterface(static_cast<ISoundRenderer*>(this), object);
  return CDeviceWorker::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CWaveOutRenderer::SetMultiTrack(IUnknown* song) {
  return EngineGuard([&]() -> HRESULT {
    if (!song) return E_POINTER;
    // The old song is dropped before anything can fail and the new one is stored last, so after a
    // failure there is no song and OpenOutput answers E_FAIL.
    song_.Reset();
    vs::com::ComPtr<IMultiTrack> multitrack;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, multitrack.ReleaseAndGetVoidAddressOf()));
    WORD bits = 16, channels = 2;
    DWORD rate = 44100;
    ThrowIfFailed(multitrack->GetBitsPerSample(&bits));
    ThrowIfFailed(multitrack->GetSampleRate(&rate));
    ThrowIfFailed(multitrack->GetOutputChannels(&channels));
    // Only a 32-bit song lets the setting choose the output depth. With the setting at 24 it plays
    // as 24-bit PCM, at 32 as float; an unlisted depth such as 12 falls back to 16.
    if (bits == 32) bits = static_cast<WORD>(ReadEngineInt(engine_settings::kWaveOutBitDepthPriority));
    if (bits != 8 && bits != 16 && bits != 20 && bits != 24 && bits != 32) bits = 16;
    SetPlainFormat(&outputFormat_, rate, bits, channels);
    song_ = multitrack;
    return S_OK;
  });
}

STDMETHODIMP CWaveOutRenderer::Open() {
  return SendCommand(CmdOpenOutput, 0, 0);
}

STDMETHODIMP CWaveOutRenderer::Close() {
  // A worker waiting for a player's data is released first, so the close can run.
  for (auto& player : players_.Snapshot()) player->Abort(RingPipe::kStopAborted);
  return SendCommand(CmdCloseOutput, 0, 0);
}

STDMETHODIMP CWaveOutRenderer::Run() { return SendCommand(CmdRun, 0, 0); }
STDMETHODIMP CWaveOutRenderer::Pause() { return SendCommand(CmdPause, 0, 0); }
STDMETHODIMP CWaveOutRenderer::Stop() { return SendCommand(CmdStop, 0, 0); }

STDMETHODIMP_(LONG) CWaveOutRenderer::HandleCommand(WORD code, LONG, LONG) {
  return EngineGuard([&]() -> HRESULT {
    switch (code) {
      case CmdRun: return DoRun();
      case CmdStop:
      case CmdError: return DoStop();
      // Pause is a toggle: in state 3, which DoPause sets, it resumes through DoRun.
      case CmdPause: return state_ == 3 ? DoRun() : DoPause();
      case CmdTick: return Refill();
      case CmdOpenOutput: return OpenOutput();
      case CmdCloseOutput: return CloseOutput();
      default: return 0;
    }
  });
}

// Called by the device, so it only marks the buffer and leaves all other work to the worker. The
// flag is set before the tick is posted; otherwise the worker could look too early, find nothing
// free and miss this buffer.
void CALLBACK CWaveOutRenderer::WaveOutCallback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR param, DWORD_PTR) {
  if (message != WOM_DONE) return;
  if (auto* header = reinterpret_cast<WAVEHDR*>(param)) reinterpret_cast<WaveOutBuffer*>(header->dwUser)->free = true;
  reinterpret_cast<CWaveOutRenderer*>(instance)->PostCommand(CmdTick, 0, 0);
}

LONG CWaveOutRenderer::OpenOutput() {
  // Reopening is allowed: the old device, buffers and players go first. This also clears up after
  // an earlier opening that returned halfway, so the error returns below need no cleanup of their
  // own.
  CloseOutput();
  std::lock_guard<std::recursive_mutex> guard(bufferLock_);
  bufferLength_ = ReadEngineInt(engine_settings::kWaveOutBufferLength);
  bufferCount_ = ReadEngineInt(engine_settings::kWaveOutBufferCount);
  char name[engine_settings::kWaveOutDevice.size] = {};
  ReadEngineText(engine_settings::kWaveOutDevice, name);
  const LONG found = wave_out_devices::Find(name);
  // Index 0 is a real device, so only a negative result selects the mapper.
  deviceId_ = found < 0 ? WAVE_MAPPER : static_cast<UINT>(found);
  const LONG extensible = ReadEngineInt(engine_settings::kWaveOutEnableExtensible);
  const LONG downMix = ReadEngineInt(engine_settings::kDownMixOn);
  if (!song_) return E_FAIL;
  WORD songBits = 0;
  if (song_->GetBitsPerSample(&songBits) < 0) return E_FAIL;

  const DWORD rate = outputFormat_.SamplesPerSec();
  const WORD outChannels = outputFormat_.Channels();
  const WORD outBits = outputFormat_.BitsPerSample();
  // The product is formed in 64 bits so that it can't overflow. 44100 Hz and 200 ms give 8820
  // frames, hence 17640 floats in a stereo mix.
  const DWORD bufferFrames = static_cast<DWORD>(static_cast<uint64_t>(rate) * bufferLength_ / 1000);
  mix_.assign(static_cast<size_t>(bufferFrames) * outChannels, 0.0f);

  vs::com::ComPtr<IEnumTrack> tracks;
  ThrowIfFailed(song_->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()));
  tracks->Reset(0);
  vs::com::ComPtr<ITrack> track;
  const StreamPosition block{kUnitMilliseconds, bufferLength_};
  const StreamPosition readAhead{kUnitMilliseconds, 1000};
  std::vector<vs::com::ComPtr<ITrackIo>> players;
  while (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
    vs::com::ComPtr<ITrackIo> player(new CTrackPlayer());
    WORD channels = 2;
    ThrowIfFailed(track->GetChannels(&channels));
    WaveFormat format;
    // Players read at the song's own depth, not the output's: a 32-bit song is read as float even
    // when the device gets 16 bits. Each track keeps its channel count, while OpenPlayer is also
    // given the channels of the mix.
    SetPlainFormat(&format, rate, songBits, channels);
    StreamFormat record;
    record.size = format.GetSize();
    record.format = &format;
    ThrowIfFailed(player->OpenPlayer(track.Get(), &record, outChannels, &block, &readAhead));
    players.push_back(player);
  }
  // The list is handed over only when every player has opened; a throw in the loop leaves players_
  // empty, as CloseOutput left it.
  players_.Swap(players);
  ThrowIfFailed(CreateOutputWriter(writer_.ReleaseAndGetAddressOf(), outBits, outChannels, downMix != 0, FALSE));

  // Plain WAVEFORMATEX is meant for up to 16 bits and two channels. A down-mixed song doesn't
  // count as wide for its channels, because the device then gets stereo.
  const bool wide = rate > 48000 || outBits > 16 || (outChannels > 2 && downMix == 0);
  if (extensible != 0 && wide) {
    deviceFormat_.SetExtensibleFrom(outputFormat_);
  } else {
    deviceFormat_.Assign(outputFormat_);
  }
  // Only the device format changes; outputFormat_ goes on describing the mix. With six channels
  // and 16 bits, a mix frame has 24 bytes and a device frame 4, so the two sizes must not be
  // interchanged.
  if (downMix != 0 && outChannels != 2) {
    deviceFormat_.Change(rate, deviceFormat_.BitsPerSample(), 2);
  }
  {
    std::lock_guard<std::mutex> history(historyLock_);
    // The history spans the whole ring, since frames are recorded when they are filled but are
    // heard up to a full ring later: 5 buffers of 8820 frames need 44100.
    history_.Init(static_cast<LONG>(rate), ContainerBits(deviceFormat_), deviceFormat_.Channels(),
                  static_cast<LONG>(bufferFrames * bufferCount_), 30);
  }
  const size_t bufferBytes = static_cast<size_t>(bufferFrames) * deviceFormat_.BlockAlign();
  for (LONG i = 0; i < bufferCount_; ++i) {
    auto buffer = std::make_unique<WaveOutBuffer>();
    buffer->samples.assign(bufferBytes, 0);
    buffer->header.lpData = reinterpret_cast<LPSTR>(buffer->samples.data());
    buffer->header.dwBufferLength = static_cast<DWORD>(bufferBytes);
    // Leads the callback from the header back to its buffer. Each buffer has its own heap
    // allocation, so this pointer and the header's address stay valid while the vector grows.
    buffer->header.dwUser = reinterpret_cast<DWORD_PTR>(buffer.get());
    buffers_.push_back(std::move(buffer));
  }
  if (waveOutGetNumDevs() == 0) return WaveOutResultCode(MMSYSERR_BADDEVICEID);
  // The device's own ring follows the buffer settings, so its latency is what the user chose.
  VsWaveOutSetBuffering(static_cast<UINT>(bufferLength_), static_cast<UINT>(bufferCount_));
  MMRESULT error = MMSYSERR_NOERROR;
  HWAVEOUT device = nullptr;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    error = waveOutOpen(&device, deviceId_, reinterpret_cast<const WAVEFORMATEX*>(deviceFormat_.Bytes()),
                        reinterpret_cast<DWORD_PTR>(&WaveOutCallback), reinterpret_cast<DWORD_PTR>(this),
                        CALLBACK_FUNCTION);
    // Only a device in use is worth waiting for; any other error, like success, ends the loop at
    // once.
    if (error != MMSYSERR_ALLOCATED) break;
    Sleep(1000);
  }
  if (error != MMSYSERR_NOERROR) return WaveOutResultCode(error);
  {
    // GetPosition reads device_ under positionLock_ alone, so holding bufferLock_ is not enough
    // for changing it.
    std::lock_guard<std::mutex> position(positionLock_);
    device_ = device;
  }
  for (auto& buffer : buffers_) {
    error = waveOutPrepareHeader(device_, &buffer->header, sizeof(WAVEHDR));
    if (error != MMSYSERR_NOERROR) return WaveOutResultCode(error);
    buffer->free = true;
  }
  // Paused before the first tick, the device collects full buffers without sounding. streaming_ is
  // already 1, so Refill works in state 0 and DoRun can start with data queued.
  waveOutPause(device_);
  streaming_ = 1;
  EngineKeepAwake();
  PostCommand(CmdTick, 0, 0);
  return 0;
}

LONG CWaveOutRenderer::CloseOutput() {
  HWAVEOUT device;
  {
    std::lock_guard<std::recursive_mutex> guard(bufferLock_);
    streaming_ = 0;
    std::lock_guard<std::mutex> position(positionLock_);
    device = device_;
    // Cleared before the handle is closed, so that Refill and GetPosition find no device instead
    // of a dying one.
    device_ = nullptr;
  }
  // Reset makes the device give back all queued buffers. It has to precede the unpreparing, which
  // fails for a buffer still in the queue, and the clearing of buffers_, whose memory the device
  // would otherwise still read.
  if (device) waveOutReset(device);
  {
    std::lock_guard<std::recursive_mutex> guard(bufferLock_);
    for (size_t i = buffers_.size(); i-- > 0;) {
      if (device && (buffers_[i]->header.dwFlags & WHDR_PREPARED)) {
        waveOutUnprepareHeader(device, &buffers_[i]->header, sizeof(WAVEHDR));
      }
    }
    buffers_.clear();
    mix_.clear();
    if (device) waveOutClose(device);
    std::vector<vs::com::ComPtr<ITrackIo>> released;
    players_.Swap(released);
    for (auto& player : released) player->Abort(RingPipe::kStopAborted);
  }
  state_ = 0;
  return 0;
}

LONG CWaveOutRenderer::DoRun() {
  std::lock_guard<std::recursive_mutex> guard(bufferLock_);
  if (!device_) return 0;
  const MMRESULT error = waveOutRestart(device_);
  if (error != MMSYSERR_NOERROR) return WaveOutResultCode(error);
  state_ = 1;
  // DoStop cleared this flag; without setting it again the tick below would do nothing.
  streaming_ = 1;
  // Buffers freed while stopped are queued again at once.
  PostCommand(CmdTick, 0, 0);
  return 0;
}

LONG CWaveOutRenderer::DoPause() {
  std::lock_guard<std::recursive_mutex> guard(bufferLock_);
  if (!device_) return 0;
  const MMRESULT error = waveOutPause(device_);
  if (error != MMSYSERR_NOERROR) return WaveOutResultCode(error);
  state_ = 3;
  return 0;
}

LONG CWaveOutRenderer::DoStop() {
  std::lock_guard<std::recursive_mutex> guard(bufferLock_);
  if (!device_) return 0;
  // Cleared before the reset, because the reset returns every buffer and each return posts a tick;
  // Refill then ignores those ticks instead of queueing new sound.
  streaming_ = 0;
  const MMRESULT error = waveOutReset(device_);
  state_ = 0;
  return WaveOutResultCode(error);
}

LONG CWaveOutRenderer::Refill() {
  if (!streaming_) return 0;
  // The lock is taken anew for each buffer, so Flush can get in between two of them; that is why
  // size, device and flag are tested again every time. Index order doesn't affect the sound, as a
  // buffer is filled just before it is queued.
  for (size_t i = 0;; ++i) {
    std::lock_guard<std::recursive_mutex> guard(bufferLock_);
    if (i >= buffers_.size() || !device_ || !streaming_) break;
    WaveOutBuffer& buffer = *buffers_[i];
    if (!buffer.free) continue;
    const LONG filled = FillBuffer(buffer);
    if (filled < 0) return filled;
    if (filled == 1) {
      // Too little data yet. If no buffer is out, no callback will bring a tick, so the worker
      // must not wait without limit here.
      SetTimeout(50);
      return 0;
    }
    if (buffer.endOfData) {
      // The song has ended only when the device has returned everything. With three buffers still
      // out this returns 0; each of them posts a tick on its return, and the last one leads to the
      // notification.
      bool allFree = true;
      for (const auto& other : buffers_) allFree = allFree && other->free;
      if (allFree) {
        // Running but idle: a flush (a seek) streams on from its new place.
        SetTimeout(INFINITE);
        return kNotifyEndOfData;
      }
      return 0;
    }
    // Cleared before the write: the callback may set it again before waveOutWrite returns, and
    // clearing it afterwards would lose that buffer for good. A failed write brings no callback,
    // so the flag is restored by hand.
    buffer.free = false;
    const MMRESULT error = waveOutWrite(device_, &buffer.header, sizeof(WAVEHDR));
    if (error != MMSYSERR_NOERROR) {
      buffer.free = true;
      return WaveOutResultCode(error);
    }
    SetTimeout(INFINITE);
  }
  return 0;
}

LONG CWaveOutRenderer::FillBuffer(WaveOutBuffer& buffer) {
  buffer.endOfData = false;
  std::fill(mix_.begin(), mix_.end(), 0.0f);
  DWORD produced = 0;
  const DWORD capacity = static_cast<DWORD>(mix_.size() * sizeof(float));
  // Only this thread changes the list, so it mixes without the lock: a mix waiting for a
  // player's data never holds up the controller's thread.
  for (auto& player : players_.Owned()) ThrowIfFailed(player->MixInto(mix_.data(), capacity, &produced));
  // Asked after mixing, so players emptied by this very mix count. A short mix is then accepted as
  // the song's tail rather than waited on.
  const bool drained = AllDrained() != 0;
  if (produced < capacity && !drained) return 1;
  float gain = 1.0f;
  if (song_->GetMasterVolume(&gain) < 0) gain = 1.0f;
  const DWORD outputAlign = static_cast<DWORD>(outputFormat_.Channels()) * 4;
  // Cuts the tail to whole frames of the float mix. In stereo a frame has 8 bytes: 20004 produced
  // become 20000, which is 2500 frames and, for a 16-bit stereo device, 10000 bytes.
  produced -= produced % outputAlign;
  // Whole frames in the device's container: 20- and 24-bit formats lose nothing.
  const DWORD frames = produced / outputAlign;
  if (produced > 0) writer_->Write(mix_.data(), buffer.samples.data(), produced, gain);
  const DWORD bytes = frames * deviceFormat_.BlockAlign();
  buffer.header.dwBufferLength = bytes;
  {
    std::lock_guard<std::mutex> history(historyLock_);
    // Fed from the converted samples, so the meters include the master volume.
    history_.Feed(buffer.samples.data(), static_cast<LONG>(frames));
  }
  lastBufferFrames_ = frames;
  if (produced == 0 && drained) buffer.endOfData = true;
  return 0;
}

STDMETHODIMP_(uint64_t) CWaveOutRenderer::GetPosition() {
  // Doesn't touch bufferLock_, which the worker holds while it mixes or opens the device, so a
  // position query need not wait for either.
  std::lock_guard<std::mutex> guard(positionLock_);
  if (!device_) return 0;
  ULONGLONG frames = 0;
  // The layer counts in 64 bits, so the position never wraps.
  if (VsWaveOutGetPlayedFrames(device_, &frames) != MMSYSERR_NOERROR) return 0;
  return frames;
}

STDMETHODIMP CWaveOutRenderer::GetPeakLevels(LONG* levels) {
  if (!levels) return E_POINTER;
  // Read before historyLock_ is taken, so the two locks are never held together. The position
  // picks the levels now being heard out of a history that already includes queued buffers.
  const uint64_t position = GetPosition();
  std::lock_guard<std::mutex> history(historyLock_);
  history_.GetPeaks(static_cast<int64_t>(position), levels);
  return S_OK;
}

STDMETHODIMP CWaveOutRenderer::ReadAhead() {
  return EngineGuard([&]() -> HRESULT {
    return players_.ReadAhead();
  });
}

STDMETHODIMP CWaveOutRenderer::FillAhead() {
  return EngineGuard([&]() -> HRESULT {
    return players_.FillAhead();
  });
}

STDMETHODIMP_(LONG) CWaveOutRenderer::AllHaveRoom() {
  return players_.AllHaveRoom();
}

STDMETHODIMP_(LONG) CWaveOutRenderer::AllDrained() {
  return players_.AllDrained();
}

STDMETHODIMP_(LONG) CWaveOutRenderer::AllReachedEnd() {
  return players_.AllReachedEnd();
}

// Reaches the players only; sound already queued on the device stays until Flush drops it.
STDMETHODIMP CWaveOutRenderer::SetPlayRange(const int64_t* start, const int64_t* end) {
  players_.SetPlayRange(start, end);
  return S_OK;
}

STDMETHODIMP CWaveOutRenderer::Flush() {
  return EngineGuard([&]() -> HRESULT {
    const auto players = players_.Snapshot();
    // Has to come before bufferLock_ is taken: Refill holds that lock while it mixes, and a mix
    // waiting for data must be released first.
    for (auto& player : players) player->Abort(RingPipe::kStopAborted);
    {
      std::lock_guard<std::recursive_mutex> guard(bufferLock_);
      if (device_) {
        waveOutReset(device_);
        for (auto& buffer : buffers_) {
          std::fill(buffer->samples.begin(), buffer->samples.end(), 0);
          // The last fill may have shortened the buffer to a tail, so its full length is restored.
          buffer->header.dwBufferLength = static_cast<DWORD>(buffer->samples.size());
          buffer->free = true;
          buffer->endOfData = false;
        }
        lastBufferFrames_ = 0;
        std::lock_guard<std::mutex> history(historyLock_);
        // waveOutReset sets the device's position back to zero, so the history has to start again
        // from zero with it.
        history_.Reset();
      }
    }
    // Restarted only after the old buffers are gone, and from the same snapshot that was aborted,
    // so each aborted player is started again.
    for (auto& player : players) ThrowIfFailed(player->Restart());
    // No buffer may be out to bring the next tick (after the end of the data none is).
    if (state_ == 1) PostCommand(CmdTick, 0, 0);
    return S_OK;
  });
}
