/*
 * Records from a Windows waveIn device into track recorders. OpenInput reads the settings, builds
 * a recorder and starts the device; each filled buffer makes the callback post a tick, on which
 * Collect measures the buffer, hands its data to the recorders and queues it again. state_ decides
 * what happens to the data: 0 is closed or stopped, 1 open, 2 recording and 3 paused, and delivery
 * takes place in 2 alone. FlushRecorders meanwhile empties the recorders' pipes into their
 * streams. deviceLock_ covers the device and its buffers, recorderLock_ the recorder list.
 */
#include "engine/devices/wave_in_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/dsp/sample_engine.h"
#include "engine/core/engine_entry.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/core/enum_stream_instance.h"
#include "engine/core/instance_interfaces.h"
#include "engine/devices/device_lists.h"
#include "engine/devices/track_io.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace {

constexpr int kOpenAttempts = 6;

// Rounds down to whole frames: 2646 bytes of 16-bit stereo become 2644. The format must have a
// nonzero BlockAlign. A failed conversion gives 0.
int64_t MillisecondsToBytes(int64_t ms, const WaveFormat& format) {
  StreamFormat record;
  record.size = format.GetSize();
  record.format = const_cast<WaveFormat*>(&format);
  StreamPosition from{kUnitMilliseconds, ms}, to{kUnitBytes, 0};
  if (ConvertStreamPosition(&to, &from, &record) < 0) return 0;
  return to.value / format.BlockAlign() * format.BlockAlign();
}

}  // namespace

// Each error code has its top bit set and so is negative as an HRESULT, which lets callers tell it
// from the status values with a test for < 0.
HRESULT WaveInResultCode(MMRESULT error) {
  switch (error) {
    case MMSYSERR_NOERROR: return S_OK;
    case MMSYSERR_BADDEVICEID: return static_cast<HRESULT>(0x83E80836);
    case MMSYSERR_ALLOCATED: return static_cast<HRESULT>(0x83E80835);
    case MMSYSERR_NOMEM: return static_cast<HRESULT>(0x83E80064);
    case WAVERR_BADFORMAT: return static_cast<HRESULT>(0x83E8083F);
    default: return static_cast<HRESULT>(0x83E80001);
  }
}

CWaveInCapture::CWaveInCapture() {
  sourceFormat_.SetPcm(44100, 16, 2);
  deviceFormat_.Assign(sourceFormat_);
  // Started last, so the worker finds both formats already set.
  if (StartWorker(THREAD_PRIORITY_HIGHEST, 0) < 0) throw CVsSSException(E_FAIL);
}

CWaveInCapture::~CWaveInCapture() {
  // The worker goes first, so no command can be using the device while this thread closes it.
  StopWorker();
  CloseInput();
}

STDMETHODIMP CWaveInCapture::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundCapture) return ReturnInterface(static_cast<ISoundCapture*>(this), object);
  if (riid == IID_ISoundCtrlWindow) return ReturnInterface(static_cast<ISoundCtrlWindow*>(this), object);
  return CDeviceWorker::NonDelegatingQueryInterface(riid, object);
}

// Picks the track to record into: the first record-enabled one, else the single selected one (not
// in mode 3), else the first empty one. A track whose channel count differs from the song's is
// accepted only while empty. Song and target are cleared first, so after a refusal OpenInput finds
// no target and fails; S_FALSE means that no track fitted.
STDMETHODIMP CWaveInCapture::SetMultiTrack(IUnknown* song) {
  return EngineGuard([&]() -> HRESULT {
    if (!song) return E_POINTER;
    song_.Reset();
    target_.Reset();
    vs::com::ComPtr<IMultiTrack> multitrack;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, multitrack.ReleaseAndGetVoidAddressOf()));
    song_ = multitrack;
    WORD recording = 2;
    ThrowIfFailed(multitrack->GetRecordingChannels(&recording));
    if (recording == 0) recording = 2;
    vs::com::ComPtr<IEnumTrack> tracks;
    ThrowIfFailed(multitrack->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()));
    // A failed query gives 0 channels, which can't match, because the recording count is never 0
    // here.
    auto channelsOf = [](ITrack* track) {
      WORD channels = 0;
      track->GetChannels(&channels);
      return channels;
    };
    auto lengthOf = [](ITrack* track) {
      int64_t length = 0;
      track->GetLength(&length);
      return length;
    };
    vs::com::ComPtr<ITrack> track;
    // A record-enabled track first.
    tracks->Reset(kTrackRecordEnabled);
    if (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
      if (channelsOf(track.Get()) == recording) {
        // Mode 3 wants an empty track even when the channels match. In the other modes a matching
        // track may already hold audio.
        if (mode_ == 3 && lengthOf(track.Get()) != 0) return static_cast<HRESULT>(0x83E8083C);
      } else if (lengthOf(track.Get()) != 0) {
        return static_cast<HRESULT>(0x83E8083B);
      }
      target_ = track;
      return S_OK;
    }
    // Then the one selected track.
    if (mode_ != 3) {
      tracks->Reset(kTrackSelected);
      if (tracks->Next(track.ReleaseAndGetAddressOf()) == S_OK) {
        vs::com::ComPtr<ITrack> second;
        // Two selected tracks leave the choice open, so this is an error and not a fall through to
        // the first empty track.
        if (tracks->Next(second.ReleaseAndGetAddressOf()) == S_OK) return static_cast<HRESULT>(0x83E80841);
        if (channelsOf(track.Get()) != recording && lengthOf(track.Get()) != 0) return static_cast<HRESULT>(0x83E8083B);
        target_ = track;
        return S_OK;
      }
    }
    // Then the first empty track.
    tracks->Reset(0);
    HRESULT result;
    while ((result = tracks->Next(track.ReleaseAndGetAddressOf())) == S_OK) {
      if (lengthOf(track.Get()) == 0) {
        target_ = track;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

STDMETHODIMP_(LONG) CWaveInCapture::HandleCommand(WORD code, LONG, LONG) {
  // The handlers below throw through ThrowIfFailed; the guard turns that into a result for the
  // command.
  return EngineGuard([&]() -> HRESULT {
    switch (code) {
      case CmdRun: return DoRun();
      case CmdStop:
      case CmdError: return DoStop();
      case CmdPause: return DoPause();
      case CmdTick: return Collect();
      case CmdOpenInput: return OpenInput();
      case CmdCloseInput: return CloseInput();
      default: return 0;
    }
  });
}

// Called by the system on a thread of its own, where waveIn functions must not be used, so it just
// counts and posts. The count drops before the post, so the tick's Collect already sees this
// buffer as returned.
void CALLBACK CWaveInCapture::WaveInCallback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message != WIM_DATA) return;
  auto* self = reinterpret_cast<CWaveInCapture*>(instance);
  self->queued_.fetch_sub(1);
  self->PostCommand(CmdTick, 0, 0);
}

// Goes straight to recording without DoRun's reset and discard, so what is collected from here on
// belongs to the take.
HRESULT CWaveInCapture::OpenAndRecord() {
  const HRESULT result = Open();
  if (result < 0) return result;
  state_ = 2;
  startTime_ = GetTime();
  return result;
}

LONG CWaveInCapture::OpenInput() {
  CloseInput();
  recordedBytes_ = 0;
  nextBuffer_ = 0;
  queued_ = 0;
  peakLeft_ = peakRight_ = 0;
  {
    std::lock_guard<std::mutex> guard(recorderLock_);
    // The old recorders are let go here and not in CloseInput, so sizes and streams of a finished
    // take can still be asked for after the input is closed.
    recorders_.clear();
  }
  bufferCount_ = ReadEngineInt(engine_settings::kWaveInBufferCount);
  bufferLength_ = ReadEngineInt(engine_settings::kWaveInBufferLength);
  char name[engine_settings::kWaveInDevice.size] = {};
  ReadEngineText(engine_settings::kWaveInDevice, name);
  const LONG found = wave_in_devices::Find(name);
  // A device name that isn't found falls back to the system's default input.
  deviceId_ = found < 0 ? WAVE_MAPPER : static_cast<UINT>(found);
  const LONG extensible = ReadEngineInt(engine_settings::kWaveInUseExtensible);
  if (!song_ || !target_) return E_FAIL;
  WORD channels = 2, bits = 16;
  DWORD rate = 44100;
  ThrowIfFailed(song_->GetRecordingChannels(&channels));
  // A song that never chose its recording channels records in its target track's.
  if (channels == 0) ThrowIfFailed(target_->GetChannels(&channels));
  ThrowIfFailed(song_->GetSampleRate(&rate));
  if (song_->GetBitsPerSample(&bits) < 0) return E_FAIL;
  // Songs of up to 16 bits are captured at their own depth; deeper ones use the depth from the
  // settings. A depth outside the list below becomes 16, and 32 means float.
  if (bits > 16) bits = static_cast<WORD>(ReadEngineInt(engine_settings::kWaveInBitDepthPriority));
  if (bits != 8 && bits != 16 && bits != 20 && bits != 24 && bits != 32) bits = 16;
  WaveFormat format;
  if (bits == 32) {
    format.SetFloat32(rate, channels);
  } else {
    format.SetPcm(rate, bits, channels);
  }
  vs::com::ComPtr<ITrackIo> recorder(new CTrackRecorder());
  StreamFormat record;
  record.size = format.GetSize();
  record.format = &format;
  // One recorder block lasts as long as one device buffer.
  const StreamPosition block{kUnitMilliseconds, bufferLength_};
  ThrowIfFailed(recorder->OpenRecorder(target_.Get(), &record, bits, &block, bufferCount_));
  {
    std::lock_guard<std::mutex> guard(recorderLock_);
    recorders_.push_back(recorder);
  }
  startOffset_ = mode_ == 3 ? MillisecondsToBytes(ReadEngineInt(engine_settings::kWaveInOffset), format) : 0;
  limit_ = 0;
  if (ReadEngineInt(engine_settings::kRecTimerOn) != 0) {
    // The setting is in minutes: 2 minutes of 44100 Hz 16-bit stereo make a limit of 21168000
    // bytes. The cast keeps a large value from overflowing when multiplied. A limit of 0 means
    // none.
    limit_ = MillisecondsToBytes(static_cast<int64_t>(ReadEngineInt(engine_settings::kRecTimerValue)) * 60000, format);
  }
  if (mode_ == 3) {
    vs::com::ComPtr<IMultiTrackSelection> selection;
    int64_t frames = 0;
    if (song_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) >= 0) {
      selection->GetSelectionLength(&frames);
    }
    // Replaces the timer's limit in mode 3, also when nothing is selected, which leaves the take
    // unlimited.
    limit_ = frames > 0 ? frames * format.BlockAlign() : 0;
  }
  sourceFormat_.Assign(format);
  const bool wide = rate > 48000 || bits > 16 || channels >= 3;
  // Formats within 48000 Hz, 16 bits and two channels go to the driver in the plain form even when
  // the setting is on. sourceFormat_ stays plain in both cases and is the one used for sizes and
  // peaks.
  if (extensible != 0 && wide) {
    deviceFormat_.SetExtensibleFrom(sourceFormat_);
  } else {
    deviceFormat_.Assign(sourceFormat_);
  }

  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  const size_t bytes = static_cast<size_t>(MillisecondsToBytes(bufferLength_, sourceFormat_));
  for (LONG i = 0; i < bufferCount_; ++i) {
    // Allocated one by one because the driver keeps the header's address while a buffer is queued,
    // and growing the vector must not move it.
    auto buffer = std::make_unique<WaveInBuffer>();
    buffer->samples.assign(bytes, 0);
    buffer->header.lpData = reinterpret_cast<LPSTR>(buffer->samples.data());
    buffer->header.dwBufferLength = static_cast<DWORD>(bytes);
    buffers_.push_back(std::move(buffer));
  }
  if (waveInGetNumDevs() == 0) return WaveInResultCode(MMSYSERR_BADDEVICEID);
  MMRESULT error = MMSYSERR_NOERROR;
  // Only a device in use elsewhere is worth waiting for: up to six tries, a second apart. Any
  // other error ends the loop at once.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    error = waveInOpen(&device_, deviceId_, reinterpret_cast<const WAVEFORMATEX*>(deviceFormat_.Bytes()),
                       reinterpret_cast<DWORD_PTR>(&WaveInCallback), reinterpret_cast<DWORD_PTR>(this),
                       CALLBACK_FUNCTION);
    if (error != MMSYSERR_ALLOCATED) break;
    Sleep(1000);
  }
  if (error != MMSYSERR_NOERROR) {
    device_ = nullptr;
    return WaveInResultCode(error);
  }
  for (auto& buffer : buffers_) {
    error = waveInPrepareHeader(device_, &buffer->header, sizeof(WAVEHDR));
    if (error == MMSYSERR_NOERROR) {
      // Collect takes this flag as the sign of a filled buffer, so it must be off before the
      // buffer is queued.
      buffer->header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      error = waveInAddBuffer(device_, &buffer->header, sizeof(WAVEHDR));
    }
    if (error != MMSYSERR_NOERROR) return WaveInResultCode(error);
    queued_.fetch_add(1);
    // After the last buffer this is back at 0, the first one the device will fill.
    nextBuffer_ = (nextBuffer_ + 1) % bufferCount_;
  }
  error = waveInStart(device_);
  if (error != MMSYSERR_NOERROR) return WaveInResultCode(error);
  // The device runs from here, but in state 1 Collect just measures and requeues, so levels can be
  // shown before a take begins.
  state_ = 1;
  EngineKeepAwake();
  return kStatusInputOpen;
}

// The reset makes the driver give back its buffers; only then may they be unprepared and freed,
// and the device closed last. The callback takes no lock, so it can run during the reset while
// deviceLock_ is held. Collect calls this with the lock already held, which is why the mutex is
// recursive.
LONG CWaveInCapture::CloseInput() {
  HWAVEIN device;
  {
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    state_ = 0;
    device = device_;
    device_ = nullptr;
    if (device) waveInReset(device);
    for (size_t i = buffers_.size(); i-- > 0;) {
      if (device && (buffers_[i]->header.dwFlags & WHDR_PREPARED)) {
        waveInUnprepareHeader(device, &buffers_[i]->header, sizeof(WAVEHDR));
      }
    }
    buffers_.clear();
    if (device) waveInClose(device);
  }
  for (auto& recorder : Recorders()) {
    // Clears an earlier stop so the pipe can be read again. The end mark that follows keeps
    // WriteBlock from waiting for a full block during the drain.
    recorder->Abort(0);
    recorder->Finish(1);
    // What is still in the pipe goes to the files before they close: a take never loses its tail.
    while (!recorder->Idle()) {
      if (recorder->WriteBlock() < 0) break;
    }
    vs::com::ComPtr<IDataStream> data;
    if (recorder->GetDataStream(data.ReleaseAndGetAddressOf()) == S_OK) data->Close();
  }
  return device ? kStatusInputClosed : kStatusInputClosed;
}

STDMETHODIMP CWaveInCapture::Close() {
  // A capture waiting on a full pipe is not released here: the controller drains it.
  return SendCommand(CmdCloseInput, 0, 0);
}

STDMETHODIMP CWaveInCapture::Stop() { return SendCommand(CmdStop, 0, 0); }

LONG CWaveInCapture::DoRun() {
  if (state_ != 1 && state_ != 3) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  if (!device_) return E_FAIL;
  // What was captured before the take began is collected and dropped.
  MMRESULT error = waveInReset(device_);
  if (error != MMSYSERR_NOERROR) return WaveInResultCode(error);
  // Any state but 2 keeps Collect from delivering, so the buffers returned by the reset are just
  // queued again for the start below.
  state_ = 1;
  const LONG collected = Collect();
  if (collected < 0) return collected;
  error = waveInStart(device_);
  if (error != MMSYSERR_NOERROR) return WaveInResultCode(error);
  startTime_ = GetTime();
  state_ = 2;
  return kStatusRecording;
}

// A toggle: the first call pauses, the next one records, even if the input was merely open before.
// The state is looked at as each buffer is collected, so a pause takes effect on buffer
// boundaries. The device keeps running and levels are still measured.
LONG CWaveInCapture::DoPause() {
  if (state_ == 1 || state_ == 2) {
    state_ = 3;
    return kStatusPaused;
  }
  if (state_ == 3) {
    state_ = 2;
    return kStatusRecording;
  }
  return E_FAIL;
}

LONG CWaveInCapture::DoStop() {
  std::lock_guard<std::recursive_mutex> guard(deviceLock_);
  // The last part buffer comes back with what it holds and is collected while still recording.
  if (device_) waveInStop(device_);
  Collect();
  // Set after the last Collect, which would otherwise drop the tail. The device stays open, but
  // DoRun refuses state 0 until the input is opened again.
  state_ = 0;
  if (device_) waveInReset(device_);
  // The end mark must follow the last data into the pipe, so it comes after the collecting.
  for (auto& recorder : Recorders()) recorder->Finish(1);
  return 0;
}

// Brings every sample form to a 16-bit scale and keeps the largest magnitude of the first two
// channels. Less than one frame of data leaves the previous levels in place.
void CWaveInCapture::MeasurePeaks(const BYTE* data, DWORD bytes) {
  const WORD channels = sourceFormat_.Channels();
  const WORD align = sourceFormat_.BlockAlign();
  const WORD bits = sourceFormat_.BitsPerSample();
  if (!align || bytes < align) return;
  const DWORD frames = bytes / align;
  const DWORD sampleBytes = align / channels;
  LONG peaks[2] = {0, 0};
  float floatPeaks[2] = {0, 0};
  const WORD measured = std::min<WORD>(channels, 2);
  for (DWORD f = 0; f < frames; ++f) {
    for (WORD c = 0; c < measured; ++c) {
      const BYTE* s = data + f * align + c * sampleBytes;
      LONG v = 0;
      if (bits == 8) {
        // 8-bit samples are unsigned around 128: 0 gives 32768 and 255 gives 32512.
        v = std::abs((s[0] - 128) * 256);
      } else if (bits == 16) {
        v = std::abs(static_cast<LONG>(sample_forms::Read16(s)));
      } else if (sampleBytes == 3) {
        // The top 16 bits of the sample.
        v = std::abs(static_cast<LONG>(sample_forms::Read16(s + 1)));
      } else {
        float x;
        std::memcpy(&x, s, 4);
        floatPeaks[c] = std::max(floatPeaks[c], std::fabs(x));
        continue;
      }
      peaks[c] = std::max(peaks[c], v);
    }
  }
  if (bits == 32) {
    // Full scale 1.0 becomes 32767 and 0.5 becomes 16383; floats above 1.0 give larger values.
    for (int c = 0; c < 2; ++c) peaks[c] = static_cast<LONG>(floatPeaks[c] * 32767.0f);
  }
  peakLeft_ = peaks[0];
  peakRight_ = channels == 1 ? peaks[0] : peaks[1];
}

LONG CWaveInCapture::Collect() {
  // Several buffers may have come back by the time a tick is handled. This call takes them all,
  // and the later ticks then find nothing to do.
  const LONG returned = bufferCount_ - queued_.load();
  for (LONG i = 0; i < returned; ++i) {
    std::lock_guard<std::recursive_mutex> guard(deviceLock_);
    if (!device_ || buffers_.empty()) return 0;
    WaveInBuffer& buffer = *buffers_[static_cast<size_t>(nextBuffer_)];
    // Buffers are taken strictly in the order they were queued. If the oldest isn't filled yet,
    // the rest wait for a later tick.
    if (!(buffer.header.dwFlags & WHDR_DONE)) break;
    const DWORD recorded = buffer.header.dwBytesRecorded;
    if (recorded > 0) MeasurePeaks(buffer.samples.data(), recorded);
    if (state_ == 2) {
      int64_t n = recorded;
      if (limit_ > 0) {
        // The last buffer is cut to fit: with 8000 bytes left of the limit, a buffer of 17640
        // delivers 8000.
        const int64_t room = limit_ - static_cast<int64_t>(recordedBytes_.load());
        if (room <= 0) return kNotifyEndOfData;  // the take is complete; the buffer stays out
        n = std::min<int64_t>(n, room);
      }
      const BYTE* data = buffer.samples.data();
      int64_t deliver = n;
      if (startOffset_ > 0) {
        // The offset may span buffers: with 20000 to drop, a first buffer of 17640 goes entirely
        // and the next one loses 2360.
        const int64_t drop = std::min(startOffset_, deliver);
        startOffset_ -= drop;
        data += drop;
        deliver -= drop;
      }
      if (deliver > 0) {
        // Waits while a recorder's pipe is full (nothing is dropped); the list is copied so the
        // controller's thread can drain the pipes meanwhile.
        for (auto& recorder : Recorders()) {
          DWORD taken = 0;
          // deviceLock_ is held during this wait, so whoever drains the pipes must not need it.
          // FlushRecorders takes recorderLock_ alone, and just long enough to copy the list.
          ThrowIfFailed(recorder->Take(data, static_cast<DWORD>(deliver), &taken));
        }
      }
      // Counts bytes dropped for the start offset too, so the limit is measured on what was
      // captured, not on what was delivered.
      recordedBytes_ += static_cast<uint64_t>(n);
    }
    MMRESULT error = waveInUnprepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
    if (error == MMSYSERR_NOERROR) error = waveInPrepareHeader(device_, &buffer.header, sizeof(WAVEHDR));
    if (error == MMSYSERR_NOERROR) {
      buffer.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      error = waveInAddBuffer(device_, &buffer.header, sizeof(WAVEHDR));
    }
    if (error != MMSYSERR_NOERROR) {
      // This frees the buffers, so the reference above is dead afterwards and the function has to
      // return at once.
      CloseInput();
      return WaveInResultCode(error);
    }
    queued_.fetch_add(1);
    nextBuffer_ = (nextBuffer_ + 1) % bufferCount_;
  }
  return 0;
}

STDMETHODIMP_(uint64_t) CWaveInCapture::GetRecordedFrames() {
  const WORD align = sourceFormat_.BlockAlign();
  return align ? recordedBytes_.load() / align : 0;
}

STDMETHODIMP CWaveInCapture::GetLevels(LONG* left, LONG* right) {
  if (left) *left = peakLeft_;
  if (right) *right = peakRight_;
  return S_OK;
}

// Adds up what has reached the streams. Data still in the pipes isn't included, so during a take
// this can lag behind GetRecordedFrames.
STDMETHODIMP CWaveInCapture::GetRecordedSize(uint64_t* size) {
  if (!size) return E_POINTER;
  uint64_t total = 0;
  std::lock_guard<std::mutex> guard(recorderLock_);
  for (auto& recorder : recorders_) {
    vs::com::ComPtr<IDataStream> data;
    uint64_t one = 0;
    if (recorder->GetDataStream(data.ReleaseAndGetAddressOf()) == S_OK && data->GetSize(&one) >= 0) total += one;
  }
  *size = total;
  return S_OK;
}

// The copy holds a reference to each recorder, so callers can wait on a pipe without the lock and
// without a recorder vanishing under them.
std::vector<vs::com::ComPtr<ITrackIo>> CWaveInCapture::Recorders() {
  std::lock_guard<std::mutex> guard(recorderLock_);
  return recorders_;
}

// Writes at most one block per recorder, so the caller has to keep calling. S_FALSE means that
// every recorder was idle and nothing was left to write.
STDMETHODIMP CWaveInCapture::FlushRecorders() {
  HRESULT result = S_FALSE;
  for (auto& recorder : Recorders()) {
    if (recorder->Idle()) continue;
    result = recorder->WriteBlock();
    if (result < 0) return result;
  }
  return result;
}

STDMETHODIMP_(LONG) CWaveInCapture::AllRecordersIdle() {
  // An empty list counts as idle.
  LONG all = 1;
  for (auto& recorder : Recorders()) all *= recorder->Idle();
  return all;
}

STDMETHODIMP CWaveInCapture::GetRecordedStreams(IEnumStreamInstance** out) {
  if (!out) return E_POINTER;
  if (!song_) return E_FAIL;
  return EngineGuard([&]() -> HRESULT {
    vs::com::ComPtr<IEnumStreamInstance> list;
    ThrowIfFailed(CreateEnumStreamInstance(list.ReleaseAndGetAddressOf()));
    WORD songBits = 16;
    song_->GetBitsPerSample(&songBits);
    std::lock_guard<std::mutex> guard(recorderLock_);
    for (auto& recorder : recorders_) {
      vs::com::ComPtr<IDataStream> data;
      if (recorder->GetDataStream(data.ReleaseAndGetAddressOf()) != S_OK) continue;
      char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
      data->GetFileName(dataFile, MAX_PATH - 1);
      data->GetPeakFileName(peakFile, MAX_PATH - 1);
      StreamInstanceKey key{};
      std::strncpy(key.path, dataFile, MAX_PATH - 1);
      key.channels = sourceFormat_.Channels();
      // The key carries the song's depth, while channels and rate are those of the capture. If the
      // song can't give its depth, 16 stays.
      key.bitsPerSample = songBits;
      key.sampleRate = sourceFormat_.SamplesPerSec();
      // Stays -1 when the recorder has no track to ask.
      LONG id = -1;
      recorder->GetTrackId(&id);
      ThrowIfFailed(list->AddNew(&key, dataFile, peakFile, static_cast<DWORD>(id)));
    }
    // Rewinds the list so the caller's first Next starts at the first entry.
    list->Reset();
    return list.CopyTo(out);
  });
}
