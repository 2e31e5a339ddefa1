/*
 * Turns the tracks of a song into the driver's output buffers. SetMultiTrack fixes the stream
 * format, Open builds one player per track, sizes the buffers, then attaches to the device and
 * starts it, and Run lets sound through. From then on each FillOutput checks the players, mixes
 * them, meters the peaks and converts every channel to the driver's sample type. The player list
 * changes only under playerLock_ and then AsioLock, in that order, because the buffer switch reads
 * it without playerLock_. The play state, position and peaks are atomics shared between the
 * driver's thread and the callers.
 */
#include "engine/devices/asio_render_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_sample_convert.h"
#include "engine/devices/track_io.h"

namespace {

// 32 bits means float here; every other depth is taken as integer PCM.
void SetPlainFormat(WaveFormat* format, DWORD rate, WORD bits, WORD channels) {
  if (bits == 32) {
    format->SetFloat32(rate, channels);
  } else {
    format->SetPcm(rate, bits, channels);
  }
}

}  // namespace

CAsioRenderStream* NewAsioRenderStream() { return new (std::nothrow) CAsioRenderStream(); }

// The prebuffer setting is read once, so a later change reaches only streams created after it. The
// 44100 Hz, 16-bit stereo format holds until SetMultiTrack replaces it.
CAsioRenderStream::CAsioRenderStream()
    : prebufferLength_(ReadEngineInt(engine_settings::kPreBufferLength)) {
  streamFormat_.SetPcm(44100, 16, 2);
  deviceFormat_.Assign(streamFormat_);
}

// Calls CloseStream and not Close: the AddRef and Release pair there could bring the count back to
// zero and start a second destruction.
CAsioRenderStream::~CAsioRenderStream() { CloseStream(); }

STDMETHODIMP CAsioRenderStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundRenderer) return ReturnInterface(static_cast<ISoundRenderer*>(this), object);
  if (riid == IID_IAsioRenderStream) return ReturnInterface(static_cast<IAsioRenderStream*>(this), object);
  if (riid == IID_IAsioRenderCallback) return ReturnInterface(static_cast<IAsioRenderCallback*>(this), object);
  return CDeviceEvent::NonDelegatingQueryInterface(riid, object);
}

// A null song leaves the old one in place, but any later failure leaves no song at all, and Open
// then fails. The format changes only after all three values have been read.
STDMETHODIMP CAsioRenderStream::SetMultiTrack(IUnknown* song) {
  return EngineGuard([&]() -> HRESULT {
    if (!song) return E_POINTER;
    song_.Reset();
    vs::com::ComPtr<IMultiTrack> multitrack;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, multitrack.ReleaseAndGetVoidAddressOf()));
    WORD bits = 16, channels = 2;
    DWORD rate = 44100;
    ThrowIfFailed(multitrack->GetBitsPerSample(&bits));
    ThrowIfFailed(multitrack->GetSampleRate(&rate));
    ThrowIfFailed(multitrack->GetOutputChannels(&channels));
    SetPlainFormat(&streamFormat_, rate, bits, channels);
    song_ = multitrack;
    return S_OK;
  });
}

STDMETHODIMP CAsioRenderStream::Open() {
  const HRESULT result = EngineGuard([&]() -> HRESULT {
    const LONG downMix = ReadEngineInt(engine_settings::kDownMixOn);
    IAsioDevice* device = CurrentAsioDeviceRef();
    if (!device || !song_) return E_FAIL;
    WORD songBits = 0;
    if (song_->GetBitsPerSample(&songBits) < 0) return E_FAIL;
    const DWORD rate = streamFormat_.SamplesPerSec();
    const WORD channels = streamFormat_.Channels();
    const LONG frames = device->GetBufferSize();
    if (frames <= 0) return E_FAIL;
    // Sized once for one buffer of the driver: nothing is allocated in the buffer switch.
    packet_.assign(static_cast<size_t>(frames) * channels, 0.0f);

    vs::com::ComPtr<IEnumTrack> tracks;
    if (song_->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()) < 0) return E_FAIL;
    tracks->Reset(0);
    // The block is counted in frames, the prebuffer below in bytes: a setting of 65536 gives a
    // stereo track 131072 bytes.
    const StreamPosition block{kUnitFrames, frames};
    std::vector<vs::com::ComPtr<ITrackIo>> players;
    vs::com::ComPtr<ITrack> track;
    while (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
      vs::com::ComPtr<ITrackIo> player(new CTrackPlayer());
      WORD trackChannels = 2;
      ThrowIfFailed(track->GetChannels(&trackChannels));
      WaveFormat holder;
      // A track keeps its own channel count but takes the rate and depth of the song; the stream's
      // channel count goes to OpenPlayer separately.
      SetPlainFormat(&holder, rate, songBits, trackChannels);
      ::StreamFormat record;
      record.size = holder.GetSize();
      record.format = &holder;
      const StreamPosition prebuffer{kUnitBytes, static_cast<int64_t>(trackChannels) * prebufferLength_};
      ThrowIfFailed(player->OpenPlayer(track.Get(), &record, channels, &block, &prebuffer));
      players.push_back(player);
    }
    {
      // The list was built aside, so a track that fails to open leaves players_ as it was. After
      // the swap the local list holds the old players, which are released once both locks are
      // free.
      std::lock_guard<std::mutex> guard(playerLock_);
      std::lock_guard<std::recursive_mutex> asio(AsioLock());
      players_.swap(players);
    }
    ThrowIfFailed(CreateOutputWriter(writer_.ReleaseAndGetAddressOf(), 32, channels, downMix != 0, TRUE));

    // 96000 Hz, 16-bit stereo is wide because of its rate. Six channels at 44100 Hz and 16 bits
    // are wide only without the down-mix; with it they stay plain and become stereo below.
    const bool wide = rate > 48000 || streamFormat_.BitsPerSample() > 16 || (channels > 2 && downMix == 0);
    if (wide) {
      deviceFormat_.SetExtensibleFrom(streamFormat_);
    } else {
      deviceFormat_.Assign(streamFormat_);
    }
    if (downMix != 0 && channels != 2) deviceFormat_.Change(rate, deviceFormat_.BitsPerSample(), 2);
    // The mix buffer holds floats whatever the depth of the device format: 512 stereo frames take
    // 8 bytes each, so 4096 bytes or 1024 floats.
    WaveFormat floats;
    floats.SetFloat32(deviceFormat_.SamplesPerSec(), deviceFormat_.Channels());
    outputBlockAlign_ = floats.BlockAlign();
    outputBytes_ = static_cast<int64_t>(frames) * outputBlockAlign_;
    output_.assign(static_cast<size_t>(outputBytes_ / 4), 0.0f);

    // Noted as attached at once, because the steps that follow can still fail, a refused rate for
    // instance, and the detaching is then left to CloseStream.
    ThrowIfFailed(device->AttachRenderStream(static_cast<IAsioRenderStream*>(this)));
    attached_ = true;
    if (device->CanSampleRate(static_cast<LONG>(rate)) < 0 || device->SetSampleRate(static_cast<LONG>(rate)) < 0) {
      return kAsioRateRefused;
    }
    AsioOutputPorts ports{};
    device->LoadOutputPorts(&ports);
    if (!device->SetOutputPorts(&ports)) return E_FAIL;
    if (device->Start(static_cast<IAsioRenderStream*>(this)) != S_OK) return E_FAIL;
    return S_OK;
  });
  // Reached on failure too. With both flags set the device may already be switching buffers, but
  // FillOutput gives silence until Run, or until Pause has been called twice.
  endFired_ = 0;
  for (auto& peak : peaks_) peak = 0;
  endCountdown_ = 0;
  position_ = 0;
  stopped_ = 1;
  paused_ = 1;
  return result;
}

STDMETHODIMP CAsioRenderStream::Close() {
  // The device's reference may be the last but ours: the detach must not destroy the stream under us.
  AddRef();
  const HRESULT result = CloseStream();
  Release();
  return result;
}

// closeLock_ makes a second closer wait; it then finds an empty list and attached_ false, and
// returns S_OK without detaching twice.
HRESULT CAsioRenderStream::CloseStream() {
  endCountdown_ = 0;
  std::lock_guard<std::mutex> close(closeLock_);
  std::vector<vs::com::ComPtr<ITrackIo>> released;
  {
    std::lock_guard<std::mutex> guard(playerLock_);
    // The list leaves under the driver layer's lock, so a buffer switch never mixes a released player.
    std::lock_guard<std::recursive_mutex> asio(AsioLock());
    released.swap(players_);
  }
  // Aborted and released after both locks are free, so neither the buffer switch nor the thread
  // filling the pipes is held up meanwhile.
  for (auto& player : released) player->Abort(RingPipe::kStopAborted);
  released.clear();
  IAsioDevice* device = CurrentAsioDeviceRef();
  // Only an open that got as far as attaching has anything to detach.
  if (!device || !attached_) return S_OK;
  attached_ = false;
  return device->DetachRenderStream(static_cast<IAsioRenderStream*>(this));
}

STDMETHODIMP CAsioRenderStream::Run() {
  // Run always plays: through Pause it would pause a stream that is already playing.
  stopped_ = 0;
  paused_ = 0;
  return S_OK;
}

// From the stopped state this only clears stopped_, so the outcome depends on paused_: after Open
// it is 1 and the stream becomes paused, after Stop it is 0 and the stream plays. Otherwise each
// call toggles.
STDMETHODIMP CAsioRenderStream::Pause() {
  if (stopped_) {
    stopped_ = 0;
  } else {
    paused_ = paused_ ? 0 : 1;
  }
  return S_OK;
}

// position_ is kept, though GetPosition reports 0 while stopped; Open and Flush are what set it
// back.
STDMETHODIMP CAsioRenderStream::Stop() {
  if (IAsioDevice* device = CurrentAsioDeviceRef()) device->Stop(static_cast<IAsioRenderStream*>(this));
  for (auto& peak : peaks_) peak = 0;
  stopped_ = 1;
  paused_ = 0;
  return S_OK;
}

// 0 is stopped or no device, 1 playing, 3 paused; 2 is not used.
STDMETHODIMP_(LONG) CAsioRenderStream::GetState() {
  if (!CurrentAsioDeviceRef() || stopped_) return 0;
  return paused_ ? 3 : 1;
}

STDMETHODIMP_(uint64_t) CAsioRenderStream::GetPosition() {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (!device || stopped_) return 0;
  // Once the end countdown stands at 1 the device's moving position is left out, so the result
  // rests at the number of frames mixed.
  if (endCountdown_ == 1) return static_cast<uint64_t>(position_.load());
  return static_cast<uint64_t>(device->GetSamplePosition() + position_.load());
}

// Reading also clears. The exchange does both in one step, so a peak raised in between is not
// lost. GetCounters empties the first two of the same slots, so two pollers would take levels from
// each other.
STDMETHODIMP CAsioRenderStream::GetPeakLevels(LONG* levels) {
  if (!levels) return E_POINTER;
  for (int c = 0; c < 6; ++c) levels[c] = peaks_[c].exchange(0);
  return S_OK;
}

STDMETHODIMP CAsioRenderStream::GetCounters(LONG* first, LONG* second) {
  const LONG left = peaks_[0].exchange(0), right = peaks_[1].exchange(0);
  if (first) *first = left;
  if (second) *second = right;
  return S_OK;
}

// Runs `each` on every player under playerLock_, passing the result so far. A lambda that ignores
// it returns the last player's answer, as in ReadAhead; one that multiplies gives 0 as soon as one
// player does, as in AllHaveRoom. Without players `none` comes back. AsioLock is not taken, so
// filling the pipes does not hold up the buffer switch.
template <typename Each>
LONG CAsioRenderStream::ForPlayers(LONG none, Each each) {
  std::lock_guard<std::mutex> guard(playerLock_);
  LONG result = none;
  for (auto& player : players_) result = each(player.Get(), result);
  return result;
}

STDMETHODIMP CAsioRenderStream::ReadAhead() {
  return EngineGuard([&]() -> HRESULT {
    return ForPlayers(1, [](ITrackIo* player, LONG) { return static_cast<LONG>(player->ReadAhead()); });
  });
}

STDMETHODIMP CAsioRenderStream::FillAhead() {
  return EngineGuard([&]() -> HRESULT {
    return ForPlayers(1, [](ITrackIo* player, LONG) { return static_cast<LONG>(player->FillAhead()); });
  });
}

STDMETHODIMP CAsioRenderStream::Flush() {
  return EngineGuard([&]() -> HRESULT {
    // The abort works on a copy, so playerLock_ is not held during it. The restart goes over the
    // current list, which may have been emptied by a close in between.
    std::vector<vs::com::ComPtr<ITrackIo>> players;
    {
      std::lock_guard<std::mutex> guard(playerLock_);
      players = players_;
    }
    for (auto& player : players) player->Abort(RingPipe::kStopAborted);
    {
      // Restarting empties the pipes the buffer switch reads: not while one runs.
      std::lock_guard<std::mutex> guard(playerLock_);
      std::lock_guard<std::recursive_mutex> asio(AsioLock());
      for (auto& player : players_) ThrowIfFailed(player->Restart());
      position_ = 0;
    }
    return S_OK;
  });
}

STDMETHODIMP_(LONG) CAsioRenderStream::AllHaveRoom() {
  return ForPlayers(1, [](ITrackIo* player, LONG all) { return all * player->HasRoom(); });
}
STDMETHODIMP_(LONG) CAsioRenderStream::AllDrained() {
  return ForPlayers(1, [](ITrackIo* player, LONG all) { return all * player->Drained(); });
}
STDMETHODIMP_(LONG) CAsioRenderStream::AllReachedEnd() {
  return ForPlayers(1, [](ITrackIo* player, LONG all) { return all * player->ReachedEnd(); });
}

STDMETHODIMP CAsioRenderStream::SetPlayRange(const int64_t* start, const int64_t* end) {
  return EngineGuard([&]() -> HRESULT {
    // A failure throws out of the loop, which frees the lock on the way, and the guard outside
    // turns it into the result.
    ForPlayers(0, [&](ITrackIo* player, LONG) {
      ThrowIfFailed(player->SetPlayRange(start, end));
      return 0L;
    });
    return S_OK;
  });
}

bool CAsioRenderStream::PlayersReady(DWORD frames) {
  // A pipe read waits for its bytes unless the track has been read to its end; the buffer switch
  // must not wait, so every player needs a whole buffer in its pipe or its end reached.
  for (auto& player : players_) {
    if (player->ReachedEnd() == 0 && player->FramesBuffered() < static_cast<LONG>(frames)) return false;
  }
  return true;
}

// The packet is cleared first because the players add to what it holds. The caller must have
// checked PlayersReady, or a pipe read could wait on the driver's thread.
HRESULT CAsioRenderStream::Mix(float* destination, DWORD* produced) {
  std::fill(packet_.begin(), packet_.end(), 0.0f);
  const DWORD bytes = static_cast<DWORD>(packet_.size() * sizeof(float));
  DWORD mixed = 0;
  for (auto& player : players_) ThrowIfFailed(player->MixInto(packet_.data(), bytes, &mixed));
  float gain = 1.0f;
  // A song that cannot tell its volume is played at full gain.
  if (song_->GetMasterVolume(&gain) < 0) gain = 1.0f;
  const WORD streamChannels = streamFormat_.Channels();
  // Cuts to whole frames: with 6 channels a frame is 24 bytes, so 100 bytes become 96.
  mixed -= mixed % (static_cast<DWORD>(streamChannels) * 4);
  if (mixed > 0) ThrowIfFailed(writer_->Write(packet_.data(), reinterpret_cast<BYTE*>(destination), mixed, gain));
  // The writer may change the channel count, so the bytes are scaled: 12288 bytes of 6 channels
  // give 4096 of stereo. The product is taken in 64 bits so that it cannot overflow.
  const WORD deviceChannels = deviceFormat_.Channels();
  *produced = deviceChannels == streamChannels
                  ? mixed
                  : static_cast<DWORD>(static_cast<uint64_t>(mixed) * deviceChannels / streamChannels);
  return S_OK;
}

// Failures end in S_OK with the driver's buffers untouched, and nothing here waits for data.
// Silent switches, whether paused or short of data, do not advance position_.
STDMETHODIMP CAsioRenderStream::FillOutput(void* const* buffers, LONG sampleType) {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (!device || output_.empty() || !song_) return S_OK;
  LONG frames = device->GetBufferSize();
  std::fill(output_.begin(), output_.end(), 0.0f);
  if (stopped_ || paused_) return S_OK;
  // An empty mix sets the countdown to 2. The next switch lowers it to 1, the one after to 0,
  // which fires the end notice and sets it back to 1. Later switches repeat that last step, but
  // endFired_ keeps the notice to one per Open.
  if (endCountdown_ != 0) {
    if (--endCountdown_ == 0) {
      if (!endFired_.exchange(1)) Fire(kNotifyEndOfData);
      endCountdown_ = 1;
    }
    return S_OK;
  }
  if (!PlayersReady(static_cast<DWORD>(frames))) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
  }
  DWORD produced = 0;
  const HRESULT mixed = EngineGuard([&]() -> HRESULT { return Mix(output_.data(), &produced); });
  if (mixed < 0) return S_OK;
  // The channels lie one after another, so a short mix also moves where each starts: 1600 stereo
  // bytes are 200 frames, and the second channel begins at float 200.
  if (static_cast<int64_t>(produced) < outputBytes_) frames = static_cast<LONG>(produced / outputBlockAlign_);
  const LONG channels = deviceFormat_.Channels();
  for (LONG c = 0; c < channels && c < 6; ++c) {
    const float* samples = output_.data() + static_cast<size_t>(c) * frames;
    float largest = 0.0f;
    for (LONG f = 0; f < frames; ++f) largest = std::max(largest, std::fabs(samples[f]));
    const LONG level = static_cast<LONG>(largest * 32767.0f);
    // Raises the peak only if the new level is higher. A failed exchange reloads `held`, so a
    // reader clearing the slot at the same moment is noticed and the comparison repeated.
    LONG held = peaks_[c].load(std::memory_order_relaxed);
    while (level > held && !peaks_[c].compare_exchange_weak(held, level)) {
    }
    // A channel without a port is still metered, just not written.
    if (buffers && buffers[c]) AsioFromFloat(static_cast<ASIOSampleType>(sampleType), samples, buffers[c], frames);
  }
  position_ += frames;
  // Only a wholly empty mix starts the end; a short last buffer is played first.
  if (produced == 0) endCountdown_ = 2;
  return S_OK;
}

// A rate change that lands on the stream's own rate needs no reaction and is dropped. Everything
// else, and any code arriving without a device, goes to the sinks.
STDMETHODIMP CAsioRenderStream::Notify(LONG code) {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (code == kAsioRateChanged && device &&
      device->GetSampleRate() == static_cast<LONG>(streamFormat_.SamplesPerSec())) {
    return S_OK;
  }
  return Fire(code);
}
