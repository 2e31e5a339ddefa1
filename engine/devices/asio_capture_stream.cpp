/*
 * Records ASIO inputs into the record-enabled tracks of a song. SetMode comes before
 * SetMultiTrack, which gathers the tracks; Open builds their recorders and starts the device, and
 * Run lets samples through. For a driver buffer, TakeInput converts one input into its plane of
 * captureBuffer_, then EndBuffer meters the planes, interleaves them in the song's form and hands
 * them to the recorders, whose blocks FlushRecorders writes out. trackLock_ covers the recorder
 * list for the control calls and bufferLock_ covers the two driver calls, so Open takes both to
 * replace the list and the buffer.
 */
#include "engine/devices/asio_capture_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/dsp/sample_engine.h"
#include "common/stream/stream_exception.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/core/enum_stream_instance.h"
#include "engine/core/instance_interfaces.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_sample_convert.h"

namespace {

LONG SampleBytes(WORD bits) {
  switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 20:
    case 24: return 3;
    default: return 4;
  }
}

// x on the scale 2^(bits - 1) the driver's integers come in with, so a recorded sample is stored
// as the driver gave it; limited to the form's range, truncated toward zero.
int32_t Scaled(float x, int bits) {
  const double full = static_cast<double>(int32_t{1} << (bits - 1));
  return static_cast<int32_t>(std::clamp(static_cast<double>(x) * full, -full, full - 1.0));
}

// One sample of the planar float buffer in the song's form (clipped; 20 bits sit in 3 bytes).
void StoreSample(float x, WORD bits, BYTE* to) {
  x = std::clamp(x, -1.0f, 1.0f);
  switch (bits) {
    // 8-bit samples are unsigned with silence at 128, so -1.0 becomes 0 and 1.0 becomes 255.
    case 8: *to = static_cast<BYTE>(Scaled(x, 8) + 128); break;
    case 16: {
      const auto s = static_cast<int16_t>(Scaled(x, 16));
      std::memcpy(to, &s, 2);
      break;
    }
    case 20:
    case 24: {
      sample_forms::Write24(to, Scaled(x, bits));
      break;
    }
    default: std::memcpy(to, &x, 4); break;
  }
}

void SetPlainFormat(WaveFormat* format, DWORD rate, WORD bits, WORD channels) {
  if (bits == 32) {
    format->SetFloat32(rate, channels);
  } else {
    format->SetPcm(rate, bits, channels);
  }
}

}  // namespace

CAsioCaptureStream* NewAsioCaptureStream() { return new (std::nothrow) CAsioCaptureStream(); }

CAsioCaptureStream::CAsioCaptureStream() : prebufferLength_(ReadEngineInt(engine_settings::kPreBufferLength)) {}

// Calls CloseStream and not Close, whose AddRef and Release would run on an object already being
// destroyed.
CAsioCaptureStream::~CAsioCaptureStream() { CloseStream(); }

STDMETHODIMP CAsioCaptureStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundCapture) return ReturnInterface(static_cast<ISoundCapture*>(this), object);
  if (riid == IID_IAsioCaptureStream) return ReturnInterface(static_cast<IAsioCaptureStream*>(this), object);
  if (riid == IID_IAsioCaptureCallback) return ReturnInterface(static_cast<IAsioCaptureCallback*>(this), object);
  if (riid == IID_ISoundCtrlWindow) return ReturnInterface(static_cast<ISoundCtrlWindow*>(this), object);
  return CDeviceEvent::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CAsioCaptureStream::SetMultiTrack(IUnknown* song) {
  return EngineGuard([&]() -> HRESULT {
    tracksToRecord_.clear();
    if (!song) return E_POINTER;
    song_.Reset();
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, song_.ReleaseAndGetVoidAddressOf()));
    vs::com::ComPtr<IEnumTrack> tracks;
    ThrowIfFailed(song_->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()));
    tracks->Reset(kTrackRecordEnabled);
    vs::com::ComPtr<ITrack> track;
    while (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
      // Mode 3 accepts only tracks whose length is 0, so the mode must be set before this call.
      // Finding no track at all is an error too, with its own code.
      if (mode_ == 3) {
        int64_t length = 0;
        ThrowIfFailed(track->GetLength(&length));
        if (length != 0) return static_cast<HRESULT>(0x83E8083Cu);
      }
      tracksToRecord_.push_back(track);
    }
    if (tracksToRecord_.empty()) return static_cast<HRESULT>(0x83E80840u);
    return S_OK;
  });
}

STDMETHODIMP CAsioCaptureStream::Open() {
  const HRESULT result = EngineGuard([&]() -> HRESULT {
    IAsioDevice* device = CurrentAsioDeviceRef();
    if (!device) return E_FAIL;
    const LONG inputs = device->GetInputChannelCount();
    if (inputs < 1) return kAsioInputsMissing;
    if (!song_) return E_FAIL;
    DWORD rate = 44100;
    ThrowIfFailed(song_->GetSampleRate(&rate));
    if (song_->GetBitsPerSample(&songBits_) < 0) return E_FAIL;
    const LONG frames = device->GetBufferSize();
    if (frames <= 0) return E_FAIL;

    WaveFormat mono;
    mono.SetFloat32(rate, 1);
    ::StreamFormat monoRecord;
    monoRecord.size = mono.GetSize();
    monoRecord.format = &mono;
    skip_ = 0;
    if (mode_ == 3) {
      LONG in = 0, out = 0;
      device->GetLatencies(&in, &out);
      // Driver latency in frames becomes milliseconds: 256 in and 256 out at 44100 Hz give 512000
      // / 44100 = 11 ms, added to the configured offset. The sum is held to 0..1000 ms and then
      // turned into the frames to drop when recording begins.
      int64_t offset = ReadEngineInt(engine_settings::kWaveInOffset) +
                       (static_cast<int64_t>(in) + out) * 1000 / static_cast<int64_t>(rate ? rate : 1);
      offset = std::clamp<int64_t>(offset, 0, 1000);
      StreamPosition skip{kUnitFrames, 0};
      const StreamPosition ms{kUnitMilliseconds, offset};
      ThrowIfFailed(ConvertStreamPosition(&skip, &ms, &monoRecord));
      skip_ = skip.value;
    }
    // 0 means no limit. The timer setting counts minutes: 2 gives 120000 ms, or 5292000 frames at
    // 44100 Hz.
    limit_ = 0;
    if (ReadEngineInt(engine_settings::kRecTimerOn) != 0) {
      StreamPosition limit{kUnitFrames, 0};
      const StreamPosition ms{kUnitMilliseconds,
                              static_cast<int64_t>(ReadEngineInt(engine_settings::kRecTimerValue)) * 60000};
      ThrowIfFailed(ConvertStreamPosition(&limit, &ms, &monoRecord));
      limit_ = limit.value;
    }
    // In mode 3 the selection's length replaces the timer's limit, and an empty selection removes
    // it, since FramesToTake ignores a limit of 0.
    if (mode_ == 3) {
      vs::com::ComPtr<IMultiTrackSelection> selection;
      if (song_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) >= 0) {
        int64_t length = 0;
        if (selection->GetSelectionLength(&length) >= 0) limit_ = length;
      }
    }

    // The recorders are built in a local list first, so a failure on one track leaves recorders_
    // as it was. After the swap this list holds the earlier recorders, which are released once the
    // locks below are gone.
    std::vector<PlanarRecorder> recorders;
    const StreamPosition block{kUnitFrames, frames};
    // A prebuffer of 4096 with 512-frame buffers gives 8 blocks; one shorter than a buffer still
    // gives 1.
    const LONG blockCount = std::max<LONG>(1, prebufferLength_ / frames);
    for (auto& track : tracksToRecord_) {
      PlanarRecorder entry;
      entry.recorder = vs::com::ComPtr<CTrackRecorder>(new CTrackRecorder());
      WORD channels = 1;
      ThrowIfFailed(track->GetChannels(&channels));
      LONG first = 0;
      ThrowIfFailed(track->GetInputChannel(&first));
      // Both ends: a negative first input would read before the buffer.
      if (first < 0 || first + static_cast<LONG>(channels) > inputs) return kAsioInputsMissing;
      WaveFormat holder;
      SetPlainFormat(&holder, rate, songBits_, channels);
      ::StreamFormat record;
      record.size = holder.GetSize();
      record.format = &holder;
      ThrowIfFailed(entry.recorder->OpenRecorder(track.Get(), &record, songBits_, &block, blockCount));
      entry.track = track;
      entry.first = first;
      entry.channels = channels;
      entry.block.assign(static_cast<size_t>(frames) * channels * SampleBytes(songBits_), 0);
      recorders.push_back(std::move(entry));
    }
    // The list is used up here, so SetMultiTrack has to run again before another Open can record.
    tracksToRecord_.clear();
    {
      // The order is trackLock_, AsioLock, bufferLock_, and CloseStream takes the first two in the
      // same order; taking them the other way round elsewhere could deadlock.
      std::lock_guard<std::mutex> guard(trackLock_);
      std::lock_guard<std::recursive_mutex> asio(AsioLock());
      std::lock_guard<std::mutex> buffer(bufferLock_);
      recorders_.swap(recorders);
      inputs_ = inputs;
      bufferFrames_ = frames;
      captureBuffer_.assign(static_cast<size_t>(frames) * inputs, 0.0f);
      overrunReported_ = false;
    }
    ThrowIfFailed(device->AttachCaptureStream(static_cast<IAsioCaptureStream*>(this)));
    // Set as soon as the attach succeeds: if the rate or the start fails below, Open undoes
    // nothing itself, and CloseStream must know to detach.
    attached_ = true;
    if (device->CanSampleRate(static_cast<LONG>(rate)) < 0 || device->SetSampleRate(static_cast<LONG>(rate)) < 0) {
      return kAsioRateRefused;
    }
    if (device->Start(static_cast<IAsioCaptureStream*>(this)) != S_OK) return E_FAIL;
    return S_OK;
  });
  // After success or failure the stream is left paused and not recording: until Run, buffers are
  // metered but not stored.
  recorded_ = 0;
  recording_ = 0;
  paused_ = 1;
  return result;
}

STDMETHODIMP CAsioCaptureStream::Close() {
  // The device's reference may be the last but ours: the detach must not destroy the stream under us.
  AddRef();
  const HRESULT result = CloseStream();
  Release();
  return result;
}

HRESULT CAsioCaptureStream::CloseStream() {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (device) device->Stop(static_cast<IAsioCaptureStream*>(this));
  recording_ = 0;
  paused_ = 0;
  // The list is swapped out under the locks, and the recorders are aborted and closed after them,
  // so that work doesn't hold up the other calls.
  std::vector<PlanarRecorder> released;
  {
    std::lock_guard<std::mutex> guard(trackLock_);
    std::lock_guard<std::recursive_mutex> asio(AsioLock());
    released.swap(recorders_);
  }
  for (auto& entry : released) {
    entry.recorder->Abort(RingPipe::kStopAborted);
    vs::com::ComPtr<IDataStream> data;
    if (entry.recorder->GetDataStream(data.ReleaseAndGetAddressOf()) == S_OK) data->Close();
  }
  released.clear();
  // Only an open that got as far as attaching has anything to detach.
  if (!device || !attached_) return S_OK;
  attached_ = false;
  return device->DetachCaptureStream(static_cast<IAsioCaptureStream*>(this));
}

STDMETHODIMP CAsioCaptureStream::Run() {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (device && !device->IsRunning()) return E_FAIL;
  paused_ = 0;
  // endFired_ is cleared before recording_ is set, because a driver call may reach the limit as
  // soon as it sees recording_. recorded_ isn't reset, so the limit counts across all runs of one
  // Open.
  endFired_ = 0;
  recording_ = 1;
  startTime_ = GetTime();
  return S_OK;
}

STDMETHODIMP CAsioCaptureStream::Pause() {
  // Toggles only after Run; before it, paused_ keeps the 1 that Open set.
  if (recording_) paused_ = paused_ ? 0 : 1;
  return S_OK;
}

// All recorders are aborted before the first is finished. The device and the attachment are left
// alone; CloseStream deals with them.
STDMETHODIMP CAsioCaptureStream::Stop() {
  std::lock_guard<std::mutex> guard(trackLock_);
  for (auto& entry : recorders_) entry.recorder->Abort(RingPipe::kStopAborted);
  for (auto& entry : recorders_) {
    entry.recorder->Abort(0);
    entry.recorder->Finish(1);
  }
  return S_OK;
}

STDMETHODIMP CAsioCaptureStream::SetMode(LONG mode) {
  mode_ = mode;
  return S_OK;
}

// 0 is no running device, 1 running but not recording, 2 recording, 3 paused. After Open the
// answer is 3 until Run.
STDMETHODIMP_(LONG) CAsioCaptureStream::GetState() {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (!device || !device->IsRunning()) return 0;
  if (paused_) return 3;
  return recording_ ? 2 : 1;
}

STDMETHODIMP CAsioCaptureStream::GetRecordedSize(uint64_t* size) {
  if (!size) return E_POINTER;
  uint64_t total = 0;
  std::lock_guard<std::mutex> guard(trackLock_);
  for (auto& entry : recorders_) {
    vs::com::ComPtr<IDataStream> data;
    uint64_t one = 0;
    if (entry.recorder->GetDataStream(data.ReleaseAndGetAddressOf()) == S_OK && data->GetSize(&one) >= 0) total += one;
  }
  *size = total;
  return S_OK;
}

STDMETHODIMP CAsioCaptureStream::FlushRecorders() {
  return EngineGuard([&]() -> HRESULT {
    std::lock_guard<std::mutex> guard(trackLock_);
    // 1 stands for nothing written; otherwise the result is that of the last recorder written, and
    // a failure ends the pass at once.
    HRESULT result = 1;
    for (auto& entry : recorders_) {
      // Only whole blocks (or the end): the flush never waits for the driver while holding the lock
      // that the stop and close need.
      if (entry.recorder->Idle() == 0 && !entry.recorder->BlockPending()) result = entry.recorder->WriteBlock();
      if (result < 0) return result;
    }
    return result;
  });
}

STDMETHODIMP_(LONG) CAsioCaptureStream::AllRecordersIdle() {
  std::lock_guard<std::mutex> guard(trackLock_);
  // A product: one busy recorder makes it 0, and with no recorders it stays 1.
  LONG all = 1;
  for (auto& entry : recorders_) all *= entry.recorder->Idle();
  return all;
}

STDMETHODIMP CAsioCaptureStream::GetRecordedStreams(IEnumStreamInstance** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return EngineGuard([&]() -> HRESULT {
    vs::com::ComPtr<IEnumStreamInstance> list;
    ThrowIfFailed(CreateEnumStreamInstance(list.ReleaseAndGetAddressOf()));
    std::lock_guard<std::mutex> guard(trackLock_);
    for (auto& entry : recorders_) {
      vs::com::ComPtr<IDataStream> data;
      ThrowIfFailed(entry.recorder->GetDataStream(data.ReleaseAndGetAddressOf()));
      char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
      ThrowIfFailed(data->GetFileName(dataFile, MAX_PATH - 1));
      ThrowIfFailed(data->GetPeakFileName(peakFile, MAX_PATH - 1));
      DWORD rate = 0;
      WORD bits = 0, channels = 0;
      ThrowIfFailed(entry.recorder->GetFormat(&rate, &bits, &channels));
      LONG id = -1;
      entry.recorder->GetTrackId(&id);
      StreamInstanceKey key{};
      std::strncpy(key.path, dataFile, MAX_PATH - 1);
      key.channels = channels;
      key.bitsPerSample = bits;
      key.sampleRate = rate;
      ThrowIfFailed(list->AddNew(&key, dataFile, peakFile, static_cast<DWORD>(id)));
    }
    list->Reset();
    return list.CopyTo(out);
  });
}

// The exchange lets one caller through; later inputs and buffers meet the limit again and stay
// quiet until Run clears the flag.
void CAsioCaptureStream::FireEndOnce() {
  if (!endFired_.exchange(1)) Fire(kNotifyEndOfData);
}

// TakeInput and EndBuffer both ask this for the same buffer and need the same count, because it
// sets the spacing of the planes in captureBuffer_; recorded_ therefore moves only at the end of
// EndBuffer. While recording with a limit of 1000 and 512-frame buffers, the answers are 512, 488,
// then 0 with the end notification.
LONG CAsioCaptureStream::FramesToTake() {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (!device) {
    FireEndOnce();
    return 0;
  }
  int64_t n = std::min<LONG>(device->GetBufferSize(), bufferFrames_);
  if (!recording_ || paused_ || limit_ <= 0) return static_cast<LONG>(n);
  const int64_t recorded = recorded_.load();
  if (recorded + n > limit_) n = limit_ - recorded;
  if (n > 0) return static_cast<LONG>(n);
  FireEndOnce();
  return 0;
}

STDMETHODIMP CAsioCaptureStream::TakeInput(LONG input, const void* buffer, LONG sampleType) {
  std::lock_guard<std::mutex> guard(bufferLock_);
  if (input < 0 || input >= inputs_ || !buffer) return E_INVALIDARG;
  const LONG n = FramesToTake();
  if (n <= 0) return S_OK;
  // The driver's own buffer: MSB types are swapped in place, as the conversion expects.
  void* source = const_cast<void*>(buffer);
  // Drops the start of a take. With skip_ at 600 and 512-frame buffers, the first buffer converts
  // nothing and the second converts 424 samples from sample 88 on. skip_ isn't changed here, since
  // the other inputs of this buffer still need it; EndBuffer counts it down.
  if (recording_ && !paused_ && skip_ != 0) {
    if (n > skip_) {
      const LONG taken = n - static_cast<LONG>(skip_);
      const LONG bytes = AsioSampleBytes(static_cast<ASIOSampleType>(sampleType));
      AsioToFloat(static_cast<ASIOSampleType>(sampleType), static_cast<BYTE*>(source) + skip_ * bytes,
                  captureBuffer_.data() + static_cast<size_t>(input) * taken, taken);
    }
    return S_OK;
  }
  AsioToFloat(static_cast<ASIOSampleType>(sampleType), source, captureBuffer_.data() + static_cast<size_t>(input) * n,
              n);
  return S_OK;
}

STDMETHODIMP CAsioCaptureStream::EndBuffer() {
  std::lock_guard<std::mutex> guard(bufferLock_);
  const LONG taken = FramesToTake();
  if (taken <= 0) return S_OK;
  LONG n = taken;
  const bool record = recording_ && !paused_;
  // Mirrors TakeInput's arithmetic, so n equals the plane spacing used there: a skip_ of 600
  // becomes 88 with n = 0, then 0 with n = 424.
  if (record && skip_ != 0) {
    if (skip_ >= n) {
      skip_ -= n;
      n = 0;
    } else {
      n -= static_cast<LONG>(skip_);
      skip_ = 0;
    }
  }
  const LONG sampleBytes = SampleBytes(songBits_);
  // Every take of this block fits its pipe or none is stored: the tracks stay in step.
  bool room = true;
  for (auto& entry : recorders_) {
    room = room && entry.recorder->PipeFree() >= static_cast<LONG>(n) * entry.channels * sampleBytes;
  }
  // Each lost block is counted, but the notification goes out once per streak; the next stored
  // block arms it again.
  if (record && n > 0 && !room) {
    overruns_.fetch_add(1, std::memory_order_relaxed);
    if (!overrunReported_) {
      overrunReported_ = true;
      Fire(kNotifyCaptureOverrun);
    }
  }
  const bool store = record && n > 0 && room;
  if (store) overrunReported_ = false;
  int64_t written = 0;
  for (auto& entry : recorders_) {
    float levels[6] = {};
    for (LONG c = 0; c < entry.channels; ++c) {
      const float* samples = captureBuffer_.data() + static_cast<size_t>(entry.first + c) * n;
      float largest = 0.0f;
      for (LONG f = 0; f < n; ++f) {
        largest = std::max(largest, std::fabs(samples[f]));
        // Frame 10, channel 1 of a 24-bit stereo track lands at byte (10 * 2 + 1) * 3 = 63.
        if (store) StoreSample(samples[f], songBits_, &entry.block[(static_cast<size_t>(f) * entry.channels + c) * sampleBytes]);
      }
      if (c < 6) levels[c] = std::min(largest, 1.0f);
    }
    // Runs whether or not the block is stored, so the levels are updated while paused as well.
    entry.track->UpdatePeakLevels(levels, 1);
    if (store) {
      DWORD accepted = 0;
      entry.recorder->Take(entry.block.data(), static_cast<DWORD>(n) * entry.channels * sampleBytes, &accepted);
      // Set anew for each track, not summed: the tracks run in parallel, and recorded_ counts
      // frames of one of them.
      written = accepted / (static_cast<DWORD>(entry.channels) * sampleBytes);
    }
  }
  if (store) recorded_ += written;
  // Cleared so that an input the driver leaves out next time reads as silence, not as this buffer
  // again.
  std::fill(captureBuffer_.begin(), captureBuffer_.end(), 0.0f);
  return S_OK;
}

STDMETHODIMP CAsioCaptureStream::Notify(LONG code) {
  IAsioDevice* device = CurrentAsioDeviceRef();
  // A change to the rate already held in captureFormat_ isn't passed on; other codes are.
  if (code == kAsioRateChanged && device && device->GetSampleRate() == static_cast<LONG>(captureFormat_.SamplesPerSec())) {
    return S_OK;
  }
  return Fire(code);
}

HRESULT CAsioCaptureStream::SetFormat(const WaveFormat& format) {
  IAsioDevice* device = CurrentAsioDeviceRef();
  if (!device) return E_FAIL;
  // Asks before storing, so a refused rate leaves captureFormat_ unchanged.
  if (device->CanSampleRate(static_cast<LONG>(format.SamplesPerSec())) < 0) return E_FAIL;
  captureFormat_.Assign(format);
  device->SetSampleRate(static_cast<LONG>(format.SamplesPerSec()));
  return S_OK;
}

HRESULT CAsioCaptureStream::GetFormat(void* destination, LONG length) const {
  if (!destination || length < 0) return E_POINTER;
  const size_t size = std::min<size_t>(static_cast<size_t>(length), captureFormat_.GetSize());
  std::memcpy(destination, captureFormat_.Bytes(), size);
  return S_OK;
}
