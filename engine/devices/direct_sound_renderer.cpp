/*
 * Plays a song through a looping DirectSound buffer that is filled one half at a time. Opening,
 * filling, playing and closing run as commands on the worker thread, and two position events tell
 * it which half the play cursor has just entered, so that it refills the other. Each fill mixes
 * the track players into a float bus, converts the bus to the buffer's format and copies it into
 * the locked half. deviceLock_ guards the buffers and counters shared with callers; players are
 * aborted outside it, because a mix may be waiting for their data while it holds the lock. The
 * song must be set before the device is opened.
 */
#include "engine/devices/direct_sound_renderer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_entry.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/devices/device_lists.h"
#include "engine/devices/track_io.h"
#include "engine/devices/wave_out_renderer.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace {

// Only 32-bit samples are float; every other depth becomes integer PCM.
void SetPlainFormat(WaveFormat* format, DWORD rate, WORD bits, WORD channels) {
  if (bits == 32) {
    format->SetFloat32(rate, channels);
  } else {
    format->SetPcm(rate, bits, channels);
  }
}

// Folds the two answers DirectSound gives for a format it refuses into one engine code. Success
// and other errors pass unchanged.
HRESULT FormatResult(HRESULT result) {
  return result == DSERR_BADFORMAT || result == E_INVALIDARG ? static_cast<HRESULT>(0x83E803EA) : result;
}

}  // namespace

CDirectSoundRenderer::CDirectSoundRenderer() {
  deviceFormat_.SetPcm(44100, 16, 2);
  bufferFormat_.Assign(deviceFormat_);
  if (StartWorker(THREAD_PRIORITY_HIGHEST, 0) < 0) throw CVsSSException(E_FAIL);
  // Auto-reset events: the wait that wakes the worker also clears them, so one pass of the cursor
  // causes one fill.
  startEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  halfEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!startEvent_ || !halfEvent_) {
    // The destructor does not run after a throw from the constructor, so the thread is stopped and
    // the events are closed by hand.
    StopWorker();
    if (startEvent_) CloseHandle(startEvent_);
    if (halfEvent_) CloseHandle(halfEvent_);
    throw CVsSSException(E_FAIL);
  }
  AddWaitHandle(startEvent_, CmdStartPassed);
  AddWaitHandle(halfEvent_, CmdHalfPassed);
  // The worker waits with the new handles from its next wake.
  PostCommand(0x7FFF, 0, 0);
}

CDirectSoundRenderer::~CDirectSoundRenderer() {
  // The worker goes first, so no fill can touch the buffers while they are released. The events
  // are closed last, since the wait list and the buffer both use them.
  StopWorker();
  CloseDevice();
  CloseHandle(startEvent_);
  CloseHandle(halfEvent_);
}

STDMETHODIMP CDirectSoundRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundRenderer) return ReturnInterface(static_cast<ISoundRenderer*>(this), object);
  if (riid == IID_ISoundDeviceInfo) return ReturnInterface(static_cast<ISoundDeviceInfo*>(this), object);
  return CDeviceWorker::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CDirectSoundRenderer::SetMultiTrack(IUnknown* song) {
  return EngineGuard([&]() -> HRESULT {
    if (!song) return E_POINTER;
    // Dropped before the new song is examined: if a step below fails, no song is left and
    // OpenDevice answers E_FAIL. A null argument keeps the old song.
    song_.Reset();
    vs::com::ComPtr<IMultiTrack> multitrack;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, multitrack.ReleaseAndGetVoidAddressOf()));
    WORD channels = 2, bits = 16;
    DWORD rate = 44100;
    ThrowIfFailed(multitrack->GetOutputChannels(&channels));
    ThrowIfFailed(multitrack->GetBitsPerSample(&bits));
    ThrowIfFailed(multitrack->GetSampleRate(&rate));
    // A 32-bit song leaves the output depth to the setting. With the setting at 24 the device gets
    // 24-bit PCM; a depth outside the list, such as 12, falls back to 16.
    if (bits == 32) bits = static_cast<WORD>(ReadEngineInt(engine_settings::kDirectSoundBitDepthPriority));
    if (bits != 8 && bits != 16 && bits != 20 && bits != 24 && bits != 32) bits = 16;
    SetPlainFormat(&deviceFormat_, rate, bits, channels);
    song_ = multitrack;
    return S_OK;
  });
}

STDMETHODIMP CDirectSoundRenderer::Close() {
  // Runs on the caller's thread, before the command is sent: the worker may be in a mix waiting
  // for data, and SendCommand waits without limit for it to get free.
  for (auto& player : players_.Snapshot()) player->Abort(RingPipe::kStopAborted);
  return SendCommand(CmdCloseDevice, 0, 0);
}

STDMETHODIMP_(LONG) CDirectSoundRenderer::HandleCommand(WORD code, LONG, LONG) {
  return EngineGuard([&]() -> HRESULT {
    switch (code) {
      case CmdRun:
      case CmdPause: {
        std::lock_guard<std::recursive_mutex> guard(deviceLock_);
        // Without an open device, run and pause do nothing and report no error.
        if (!primary_ || !secondary_) return 0;
        // In state_, 1 is playing, 3 paused and 0 stopped. CmdPause is a toggle: from 1 it stops
        // the buffers and sets 3, and from 3 it starts them again. CmdRun always starts them.
        if (code == CmdRun || state_ == 3 || state_ == 0) {
          if (code == CmdPause && state_ == 0) {
            // From open: pausing before any play only marks the renderer paused.
            state_ = 3;
            return 0;
          }
          // Looping is needed because the two halves form a ring; the position events come again
          // on each lap.
          ThrowIfFailed(secondary_->Play(0, 0, DSBPLAY_LOOPING));
          primary_->Play(0, 0, DSBPLAY_LOOPING);
          state_ = 1;
          startTick_ = GetTickCount();
        } else {
          secondary_->Stop();
          primary_->Stop();
          state_ = 3;
        }
        return 0;
      }
      case CmdStop:
      case CmdError: {
        {
          // The lock ends with this block, so CloseDevice can abort the players without it. As
          // stopping also closes the device, playing again needs a new open.
          std::lock_guard<std::recursive_mutex> guard(deviceLock_);
          if (!primary_ || !secondary_) return 0;
          secondary_->Stop();
          primary_->Stop();
          state_ = 0;
        }
        return CloseDevice();
      }
      case CmdTick:
      case CmdStartPassed:
      case CmdHalfPassed: return FillHalf(code);
      case CmdOpenDevice: return OpenDevice();
      case CmdCloseDevice: return CloseDevice();
      default: return 0;
    }
  });
}

LONG CDirectSoundRenderer::OpenDevice() {
  // Opening twice is allowed: the old buffers and players go first, before the lock is taken.
  CloseDevice();
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  lastHalf_ = 0;
  pendingHalf_ = 0;
  endReached_ = 0;
  lastProduced_ = 0;
  framesWritten_ = 0;
  written_.clear();
  // Total length in milliseconds, held between 100 and 2000; a setting of 50 gives 100.
  bufferLength_ = std::clamp<LONG>(ReadEngineInt(engine_settings::kDirectSoundBufferLength), 100, 2000);
  char name[engine_settings::kDirectSoundDevice.size] = {};
  ReadEngineText(engine_settings::kDirectSoundDevice, name);
  const LONG extensible = ReadEngineInt(engine_settings::kDirectSoundEnableExtensible);
  const LONG downMix = ReadEngineInt(engine_settings::kDownMixOn);
  GUID guid = GUID_NULL;
  const bool found = direct_sound_devices::Find(name, &guid);
  // A null GUID opens the default device, which covers an empty name and a device that is gone.
  HRESULT result = DirectSoundCreate(found ? &guid : nullptr, sound_.ReleaseAndGetAddressOf(), nullptr);
  if (result < 0) return result;
  // SetFormat on the primary buffer below requires the priority level.
  sound_->SetCooperativeLevel(GetEngineHostWindow(), DSSCL_PRIORITY);
  if (!song_) return E_FAIL;
  WORD songBits = 0;
  LONG trackCount = 0;
  if (song_->GetBitsPerSample(&songBits) < 0 || song_->GetTrackCount(&trackCount) < 0) return E_FAIL;
  const DWORD rate = deviceFormat_.SamplesPerSec();
  const WORD channels = deviceFormat_.Channels();
  const WORD bits = deviceFormat_.BitsPerSample();
  const LONG half = bufferLength_ / 2;
  // One half in frames: at 44100 Hz with a 500 ms buffer, half is 250 ms, or 11025 frames. The
  // stereo bus then holds 22050 floats.
  const DWORD halfFrames = static_cast<DWORD>(static_cast<uint64_t>(rate) * half / 1000);
  mix_.assign(static_cast<size_t>(halfFrames) * channels, 0.0f);

  vs::com::ComPtr<IEnumTrack> tracks;
  ThrowIfFailed(song_->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()));
  tracks->Reset(0);
  vs::com::ComPtr<ITrack> track;
  const StreamPosition block{kUnitMilliseconds, half};
  const StreamPosition readAhead{kUnitMilliseconds, 1000};
  std::vector<vs::com::ComPtr<ITrackIo>> players;
  while (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
    vs::com::ComPtr<ITrackIo> player(new CTrackPlayer());
    WORD trackChannels = 2;
    ThrowIfFailed(track->GetChannels(&trackChannels));
    WaveFormat holder;
    // Players deliver at the device's rate but with the song's sample depth and the track's own
    // channels. The output depth comes in only with the writer.
    SetPlainFormat(&holder, rate, songBits, trackChannels);
    StreamFormat record;
    record.size = holder.GetSize();
    record.format = &holder;
    ThrowIfFailed(player->OpenPlayer(track.Get(), &record, channels, &block, &readAhead));
    players.push_back(player);
  }
  // Installed only after each track has opened; a failure above throws and leaves the list empty,
  // as CloseDevice left it.
  players_.Swap(players);
  ThrowIfFailed(CreateOutputWriter(writer_.ReleaseAndGetAddressOf(), bits, channels, downMix != 0, FALSE));
  // The extensible header is used only for formats beyond plain 16-bit stereo, and only when the
  // setting allows it. 96000 Hz at 16 bits counts as wide, 44100 Hz at 16 bits in stereo does not.
  const bool wide = rate > 48000 || bits > 16 || (channels > 2 && downMix == 0);
  if (extensible != 0 && wide) {
    bufferFormat_.SetExtensibleFrom(deviceFormat_);
  } else {
    bufferFormat_.Assign(deviceFormat_);
  }
  // Only the buffer changes to two channels; the bus keeps the song's channel count. This is why
  // Mix counts frames with one format and bytes with the other.
  if (downMix != 0 && channels != 2) bufferFormat_.Change(rate, bufferFormat_.BitsPerSample(), 2);
  // Derived from halfFrames and not from the milliseconds, so both halves have the same size and
  // hold whole frames. For 11025 frames of 16-bit stereo this is 2 * 4 * 11025 = 88200 bytes.
  bufferBytes_ = 2 * bufferFormat_.BlockAlign() * halfFrames;
  history_.Init(static_cast<LONG>(rate), ContainerBits(bufferFormat_), bufferFormat_.Channels(),
                static_cast<LONG>(static_cast<uint64_t>(bufferLength_) * rate / 1000), 30);

  // One descriptor serves both buffers. A primary buffer must be created without size or format,
  // so those fields stay zero until the secondary buffer needs them.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  result = sound_->CreateSoundBuffer(&desc, primary_.ReleaseAndGetAddressOf(), nullptr);
  if (result < 0) return result;
  primary_->Stop();
  result = primary_->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(bufferFormat_.Bytes()));
  if (result < 0) return FormatResult(result);
  // Global focus keeps the sound audible when another window is active, and position notification
  // is what makes IDirectSoundNotify available on the buffer.
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
  desc.dwBufferBytes = bufferBytes_;
  desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(bufferFormat_.Bytes());
  result = sound_->CreateSoundBuffer(&desc, secondary_.ReleaseAndGetAddressOf(), nullptr);
  if (result < 0) return FormatResult(result);
  vs::com::ComPtr<IDirectSoundNotify> notify;
  result = secondary_->QueryInterface(IID_IDirectSoundNotify, notify.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  // The events sit at the start of each half; with 88200 bytes they are at 0 and 44100. They must
  // be set while the buffer is stopped.
  const DSBPOSITIONNOTIFY positions[2] = {{0, startEvent_}, {bufferBytes_ / 2, halfEvent_}};
  result = notify->SetNotificationPositions(2, positions);
  if (result < 0) return result;
  primary_->SetCurrentPosition(0);
  secondary_->SetCurrentPosition(0);
  // 8-bit PCM is unsigned and rests at 0x80; the deeper formats rest at 0.
  const BYTE silence = bufferFormat_.BitsPerSample() >= 8 && bufferFormat_.BitsPerSample() < 16 ? 0x80 : 0;
  work_.assign(bufferBytes_, silence);
  // Set only after every step has succeeded, so FillHalf does nothing on a device that failed to
  // open.
  opened_ = 1;
  EngineKeepAwake();
  // Queued, since this already runs on the worker. pendingHalf_ is 0 here, so this tick fills the
  // first half.
  return PostCommand(CmdTick, 0, 0);
}

// May be called on a device that is already closed. framesWritten_ is kept, so GetPosition still
// answers with the frames written until the next open clears it.
LONG CDirectSoundRenderer::CloseDevice() {
  {
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    opened_ = 0;
    if (secondary_) secondary_->Stop();
    if (primary_) primary_->Stop();
    secondary_.Reset();
    primary_.Reset();
    sound_.Reset();
    work_.clear();
    mix_.clear();
  }
  std::vector<vs::com::ComPtr<ITrackIo>> released;
  // Takes the list away first and aborts the players after the lock is released; they are freed
  // when `released` goes out of scope.
  players_.Swap(released);
  for (auto& player : released) player->Abort(RingPipe::kStopAborted);
  return 0;
}

// Fills `destination` with up to one half and reports the bytes of real data. MixInto adds to the
// bus, so the bus must be cleared first. The longest player sets the length, and shorter ones
// simply add nothing to the rest.
HRESULT CDirectSoundRenderer::Mix(BYTE* destination, DWORD bytes, DWORD* produced) {
  std::memset(destination, 0, bytes);
  std::fill(mix_.begin(), mix_.end(), 0.0f);
  DWORD floats = 0;
  const DWORD capacity = static_cast<DWORD>(mix_.size() * sizeof(float));
  // Only this thread changes the list: a mix waiting for data never holds up the controller.
  for (auto& player : players_.Owned()) ThrowIfFailed(player->MixInto(mix_.data(), capacity, &floats));
  float gain = 1.0f;
  if (song_->GetMasterVolume(&gain) < 0) gain = 1.0f;
  const DWORD floatAlign = static_cast<DWORD>(deviceFormat_.Channels()) * 4;
  // `floats` counts bytes, not samples. For a stereo bus a frame takes 8 bytes, so 1003 is cut to
  // 1000, or 125 frames, and a 16-bit stereo buffer gets 500 bytes.
  floats -= floats % floatAlign;
  if (floats > 0) writer_->Write(mix_.data(), destination, floats, gain);
  // Whole frames in the buffer's container: 20- and 24-bit formats lose nothing.
  const DWORD frames = floats / floatAlign;
  *produced = frames * bufferFormat_.BlockAlign();
  // Fed from the converted output, so the peaks include the master volume and any down-mix.
  history_.Feed(destination, static_cast<LONG>(frames));
  return S_OK;
}

// Called with deviceLock_ held and a secondary buffer present.
HRESULT CDirectSoundRenderer::WriteHalf(DWORD offset, const BYTE* data, DWORD bytes) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT result = secondary_->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0);
  // Windows can take a buffer's memory away. Restore gets it back, and the lock is tried once
  // more; a second failure goes to the caller.
  if (result == DSERR_BUFFERLOST) {
    secondary_->Restore();
    result = secondary_->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0);
  }
  if (result < 0) return result;
  std::memcpy(part1, data, bytes1);
  // Lock returns a second part when the range wraps round the end of the buffer, and Unlock must
  // get both parts back.
  if (part2 && bytes2) std::memcpy(part2, data + bytes1, bytes2);
  return secondary_->Unlock(part1, bytes1, part2, bytes2);
}

LONG CDirectSoundRenderer::FillHalf(WORD code) {
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  if (!opened_ || !secondary_) return 0;
  // The previous fill wrote pure silence. This event means the cursor has now entered that half,
  // so the half with the last data has been played in full and the buffers can stop. The worker
  // fires the returned code to the sinks.
  if (endReached_) {
    SetTimeout(INFINITE);
    secondary_->Stop();
    primary_->Stop();
    return kNotifyEndOfData;
  }
  // A retry tick fills the half that was short, not always the first.
  const LONG target = code == CmdStartPassed ? 1 : code == CmdHalfPassed ? 0 : pendingHalf_;
  const DWORD half = bufferBytes_ / 2;
  const DWORD offset = target == 0 ? 0 : half;
  BYTE* area = work_.data() + offset;
  DWORD produced = 0;
  const HRESULT mixed = Mix(area, half, &produced);
  if (mixed < 0) return mixed;
  const bool drained = AllDrained() != 0;
  if (produced < half && !drained) {
    pendingHalf_ = target;
    SetTimeout(50);
    return 0;
  }
  const BYTE silence = bufferFormat_.BitsPerSample() >= 8 && bufferFormat_.BitsPerSample() < 16 ? 0x80 : 0;
  // Counts real frames only; the silence added below does not move the position past the end of
  // the song.
  framesWritten_ += produced / bufferFormat_.BlockAlign();
  std::memset(area + produced, silence, half - produced);
  // A half with nothing left is written as silence, so the last data never plays twice.
  const HRESULT result = WriteHalf(offset, area, half);
  if (result < 0) return result;
  written_.push_back(target);
  // Holds the half that was not just written: after filling half 0 it is 1. GetPosition relies on
  // this reading.
  lastHalf_ = target == 0 ? 1 : 0;
  lastProduced_ = produced;
  pendingHalf_ = target == 0 ? 1 : 0;
  // Ends the retry ticks; from here the position events drive the filling.
  SetTimeout(INFINITE);
  // A half that is merely short does not end playback, as it still has data to be heard. Only a
  // fill with no data at all does.
  if (produced == 0 && drained) endReached_ = 1;
  return 0;
}

std::vector<int> CDirectSoundRenderer::WrittenHalves() {
  // Returns a copy in writing order since the last open, as the worker may append to the list at
  // once afterwards.
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  return written_;
}

// Takes the frames written so far and subtracts those still ahead of the write cursor. Without a
// buffer it returns the frames written; when the cursor cannot be read it returns 0.
STDMETHODIMP_(uint64_t) CDirectSoundRenderer::GetPosition() {
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  if (!secondary_) return framesWritten_;
  DWORD play = 0, write = 0;
  if (secondary_->GetCurrentPosition(&play, &write) < 0) return 0;
  // The byte where real data ends: lastHalf_ 1 means that half 0 was written last, so the data
  // starts at 0.
  const int64_t end = (lastHalf_ == 1 ? 0 : static_cast<int64_t>(bufferBytes_ / 2)) + lastProduced_;
  // A cursor beyond `end` still has the rest of the ring to cross. With 88200 bytes, end 44100 and
  // write 60000, 72300 bytes or 18075 frames are pending; 55125 frames written give position
  // 37050. After the end nothing follows, so the difference is not wrapped and a negative one
  // counts as 0.
  int64_t pending = (static_cast<int64_t>(write) <= end || endReached_) ? end - write : end + bufferBytes_ - write;
  if (pending < 0) pending = 0;
  const int64_t frames = static_cast<int64_t>(framesWritten_) - pending / bufferFormat_.BlockAlign();
  return frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

STDMETHODIMP CDirectSoundRenderer::GetPeakLevels(LONG* levels) {
  if (!levels) return E_POINTER;
  const uint64_t position = GetPosition();
  // The worker feeds history_ under this lock. The position was read under an earlier hold, so it
  // may be slightly behind.
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  history_.GetPeaks(static_cast<int64_t>(position), levels);
  return S_OK;
}

STDMETHODIMP CDirectSoundRenderer::ReadAhead() {
  return EngineGuard([&]() -> HRESULT {
    // Works without deviceLock_, which a fill holds during its whole mix; reading the tracks can
    // go on meanwhile.
    return players_.ReadAhead();
  });
}

STDMETHODIMP CDirectSoundRenderer::FillAhead() {
  return EngineGuard([&]() -> HRESULT {
    return players_.FillAhead();
  });
}

STDMETHODIMP_(LONG) CDirectSoundRenderer::AllHaveRoom() {
  return players_.AllHaveRoom();
}

STDMETHODIMP_(LONG) CDirectSoundRenderer::AllDrained() {
  return players_.AllDrained();
}

STDMETHODIMP_(LONG) CDirectSoundRenderer::AllReachedEnd() {
  return players_.AllReachedEnd();
}

STDMETHODIMP CDirectSoundRenderer::SetPlayRange(const int64_t* start, const int64_t* end) {
  return EngineGuard([&]() -> HRESULT {
    players_.SetPlayRange(start, end);
    return S_OK;
  });
}

// Empties the players and starts counting from zero while the device stays open. The players are
// aborted before the lock is taken, because a fill may hold it while waiting for their data.
STDMETHODIMP CDirectSoundRenderer::Flush() {
  return EngineGuard([&]() -> HRESULT {
    // One snapshot serves both loops, so exactly the players that were aborted are restarted.
    const auto players = players_.Snapshot();
    for (auto& player : players) player->Abort(RingPipe::kStopAborted);
    {
      std::lock_guard<std::recursive_mutex> guard(deviceLock_);
      if (primary_) primary_->SetCurrentPosition(0);
      if (secondary_) secondary_->SetCurrentPosition(0);
      framesWritten_ = 0;
      endReached_ = 0;
      // Peaks are looked up by frame position, so the history has to restart together with
      // framesWritten_.
      history_.Reset();
    }
    for (auto& player : players) ThrowIfFailed(player->Restart());
    return S_OK;
  });
}
