/*
 * Implements a DirectShow source filter whose sound comes from a synth object, sent downstream by
 * a worker thread of the output pin. The filter owns its pins, the pin owns the synth, and the
 * filter keeps a plain pointer to it for parameter changes. Pausing starts the worker, which fills
 * buffers with PCM, or with ADPCM converted through ACM, until a command or the end of the sound;
 * stopping ends it. A parameter change only writes to the synth and raises a flag, and the worker
 * renegotiates the connection before its next buffer. Where both are needed, the filter's state
 * lock is taken before the pin's shared lock.
 */
#include "effects/generator/generator_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "com/com_ptr.h"
#include "com/task_memory.h"
#include "dshow/results.h"
#include "kernel/byte_reader.h"
#include "kernel/time.h"
#include "kernel/waits.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAudio = {&MEDIATYPE_Audio, &GUID_NULL};
// The four flags say that the pin is not rendered, is an output, cannot be absent and cannot occur
// more than once.
const AMOVIESETUP_PIN kOutputPin = {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, &kAudio};

constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                               AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;

}  // namespace

AMOVIESETUP_FILTER GeneratorSetup(const CLSID* clsid, const char16_t* name) {
  // The low merit makes automatic graph building try this filter late. The structure only points
  // at the class id, the name and the static pin description, so the caller's two must outlive it.
  return AMOVIESETUP_FILTER{clsid, name, MERIT_UNLIKELY, 1, &kOutputPin};
}

// Seeking ----------------------------------------------------------------------------------------

GeneratorSeeking::GeneratorSeeking(IUnknown* owner, HRESULT* result, CCritSec* lock, GeneratorStream* stream)
    : CSourceSeeking("", owner, result, lock), stream_(stream) {
  // Replaces the capabilities set by the base constructor, so it has to come after that
  // constructor has run.
  m_dwSeekingCaps = kSeekingCaps;
}

HRESULT GeneratorSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  return stream_->Synth()->GetDuration(duration);
}

// Makes the range the whole length again, from zero to the duration, and drops an earlier start or
// stop position. It writes the fields directly and calls no change hook, so a running worker is
// not restarted.
void GeneratorSeeking::SetRange(REFERENCE_TIME duration) {
  CAutoLock lock(m_pLock);
  m_rtStart = 0;
  m_rtDuration = duration;
  m_rtStop = duration;
}

// Start, stop and rate changes are handled alike: the worker is flushed and restarted. On a filter
// without a thread that does nothing, and S_OK is returned either way.
HRESULT GeneratorSeeking::ChangeStart() {
  stream_->RestartAfterSeek();
  return S_OK;
}

HRESULT GeneratorSeeking::ChangeStop() {
  stream_->RestartAfterSeek();
  return S_OK;
}

HRESULT GeneratorSeeking::ChangeRate() {
  stream_->RestartAfterSeek();
  return S_OK;
}

// Stream -----------------------------------------------------------------------------------------

GeneratorStream::GeneratorStream(HRESULT* result, GeneratorFilter* filter, LPCWSTR pinName,
                                 std::unique_ptr<GeneratorSynth> synth)
    : CDynamicOutputPin("generator stream", filter, filter->StateLock(), result, pinName),
      CAMThread(result),
      filter_(filter),
      seeking_(filter->GetOwner(), result, &shared_, this),
      synth_(std::move(synth)) {
  // The pin enters itself in the filter's list, and through that list the filter later deletes it.
  const HRESULT hr = filter->AddPin(this);
  if (FAILED(hr) && result) *result = hr;
  if (!synth_ && result) *result = E_OUTOFMEMORY;
}

GeneratorStream::~GeneratorStream() {
  // The thread uses the converter and the synth, so it has to end before either is destroyed.
  if (ThreadExists()) DestroyThread();
  CloseAcm();
  filter_->RemovePin(this);
}

// A pin's id is its position in the list counted from 1, as decimal text. FindPin reads the same
// form, so the first pin is "1" in both.
HRESULT GeneratorStream::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = nullptr;
  int number = 0;
  {
    CAutoLock lock(&filter_->pinsLock_);
    auto it = std::find(filter_->pins_.begin(), filter_->pins_.end(), this);
    if (it == filter_->pins_.end()) return VFW_E_NOT_FOUND;
    number = static_cast<int>(it - filter_->pins_.begin()) + 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  // 8 bytes: up to three digits and the terminator.
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(8));
  if (!*id) return E_OUTOFMEMORY;
  int i = 0;
  for (; text[i] && i < 3; ++i) (*id)[i] = static_cast<char16_t>(text[i]);
  (*id)[i] = 0;
  return S_OK;
}

// Called for the change from stopped to paused. A filter that is already active gets S_FALSE and
// no second thread, and an unconnected pin succeeds without one.
HRESULT GeneratorStream::Active() {
  CAutoLock lock(&shared_);
  HRESULT hr = S_OK;
  if (filter_->IsActive()) {
    hr = S_FALSE;
  } else if (IsConnected()) {
    hr = CDynamicOutputPin::Active();
    if (SUCCEEDED(hr)) {
      if (ThreadExists() || !Create()) return E_FAIL;
      // The new thread refuses other commands until it has seen CMD_INIT. CMD_PAUSE then starts
      // the loop, so data reaches the renderer before the graph runs.
      hr = Call(CMD_INIT);
      if (SUCCEEDED(hr)) hr = Call(CMD_PAUSE);
    }
  }
  if (FAILED(hr)) return hr;
  // The worker may already be running here, but FillBuffer needs the shared lock that is held
  // until return, so no sample is stamped before these values are reset.
  nextStart_ = 0;
  firstDelivered_ = false;
  nextMediaStart_ = 0;
  return S_OK;
}

// Copies at most the fixed part of the format; codec data behind it is left out. A shorter block
// leaves the remaining fields zero, and no block at all gives a format of zeros, which callers
// check for.
WAVEFORMATEX GeneratorStream::ConnectedFormat() const {
  WAVEFORMATEX format{};
  const CMediaType& mt = CurrentMediaType();
  if (mt.Format()) std::memcpy(&format, mt.Format(), std::min<size_t>(mt.FormatLength(), sizeof format));
  return format;
}

// The input for the ADPCM converter: 16-bit PCM with the same channels and rate. Stereo at 44100
// gives blocks of 4 bytes and 176400 bytes a second.
WAVEFORMATEX GeneratorStream::PcmSourceOf(const WAVEFORMATEX& adpcm) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = adpcm.nChannels;
  pcm.nSamplesPerSec = adpcm.nSamplesPerSec;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = static_cast<WORD>(2 * adpcm.nChannels);
  pcm.nAvgBytesPerSec = pcm.nBlockAlign * adpcm.nSamplesPerSec;
  pcm.cbSize = 0;
  return pcm;
}

// Builds the one type that fits the synth's current settings: output 0 is its PCM format, output 1
// the ADPCM format ACM suggests for it. Other values are an error.
HRESULT GeneratorStream::OfferedType(CMediaType* mt) {
  int output = 0;
  HRESULT hr = synth_->GetOutputFormat(&output);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> block;
  if (output == 0) {
    block.resize(sizeof(WAVEFORMATEX));
    synth_->GetPcmFormat(reinterpret_cast<WAVEFORMATEX*>(block.data()));
  } else if (output == 1) {
    DWORD size = 0;
    // The largest format size ACM knows gives the suggestion enough room. A size below the plain
    // structure is refused, since the subtraction for cbSize would wrap around.
    if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size) != MMSYSERR_NOERROR || size < sizeof(WAVEFORMATEX)) {
      return E_FAIL;
    }
    WAVEFORMATEX pcm{};
    synth_->GetPcmFormat(&pcm);
    block.assign(size, 0);
    auto* adpcm = reinterpret_cast<WAVEFORMATEX*>(block.data());
    adpcm->wFormatTag = WAVE_FORMAT_ADPCM;
    adpcm->cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));
    adpcm->nChannels = pcm.nChannels;
    adpcm->nSamplesPerSec = pcm.nSamplesPerSec;
    // The flags fix the tag, channel count and rate to the values set above, and ACM chooses the
    // block size and the rest.
    if (acmFormatSuggest(nullptr, &pcm, adpcm, size,
                         ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC) !=
        MMSYSERR_NOERROR) {
      return E_FAIL;
    }
    // Only what the suggestion filled belongs to the type.
    block.resize(std::min<size_t>(size, sizeof(WAVEFORMATEX) + adpcm->cbSize));
  } else {
    return E_UNEXPECTED;
  }
  mt->InitMediaType();
  hr = CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(block.data()), mt, FALSE);
  if (FAILED(hr)) return hr;
  // Stores the block at its final size, so the codec's extra bytes are part of the type and take
  // part in comparisons.
  if (!mt->SetFormat(block.data(), static_cast<ULONG>(block.size()))) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT GeneratorStream::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(filter_->StateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return OfferedType(mt);
}

// Accepts only a type equal to the one offered now, format block included. After a parameter
// change the old type no longer passes, which is why the connection must be renegotiated.
HRESULT GeneratorStream::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock lock(filter_->StateLock());
  CMediaType offered;
  if (FAILED(OfferedType(&offered))) return E_FAIL;
  return offered == *mt ? S_OK : E_FAIL;
}

HRESULT GeneratorStream::CompleteConnect(IPin* receiver) {
  // The synth's cache is guarded by the filter's state lock, which a state change takes before the
  // stream's: take them in that order here too.
  CAutoLock state(filter_->StateLock());
  CAutoLock lock(&shared_);
  const WAVEFORMATEX format = ConnectedFormat();
  bool opened = false;
  if (format.wFormatTag == WAVE_FORMAT_PCM) {
    const HRESULT hr = synth_->AllocCache(format);
    if (FAILED(hr)) return hr;
  } else {
    WAVEFORMATEX pcm = PcmSourceOf(format);
    HRESULT hr = synth_->AllocCache(pcm);
    if (FAILED(hr)) return hr;
    CloseAcm();
    // A writable copy, since acmStreamOpen takes a pointer that is not const.
    std::vector<BYTE> target(CurrentMediaType().Format(), CurrentMediaType().Format() + CurrentMediaType().FormatLength());
    if (acmStreamOpen(&acm_, nullptr, &pcm, reinterpret_cast<WAVEFORMATEX*>(target.data()), nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
      acm_ = nullptr;
      return E_FAIL;
    }
    opened = true;
  }
  // The base class negotiates the allocator here and so reaches DecideBufferSize, which asks the
  // open converter for sizes. The converter therefore has to be opened first.
  const HRESULT hr = CDynamicOutputPin::CompleteConnect(receiver);
  if (FAILED(hr)) {
    // A failed connection must not leave behind the converter that this call opened.
    if (opened) CloseAcm();
    return hr;
  }
  firstDelivered_ = false;
  nextMediaStart_ = 0;
  filter_->OnConnected(format);
  return S_OK;
}

HRESULT GeneratorStream::BreakConnect() {
  CAutoLock lock(&shared_);
  const HRESULT hr = CDynamicOutputPin::BreakConnect();
  // A renegotiation still pending belonged to the connection that has just ended.
  reconnect_ = false;
  CloseAcm();
  return hr;
}

// May be called with no converter open. Setting the size to zero makes FillBuffer refuse ADPCM
// until the buffers are negotiated again.
void GeneratorStream::CloseAcm() {
  if (acm_) acmStreamClose(acm_, 0);
  acm_ = nullptr;
  tempPcmSize_ = 0;
}

HRESULT GeneratorStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  CAutoLock lock(filter_->StateLock());
  const WAVEFORMATEX format = ConnectedFormat();
  LONG size = 0;
  if (format.wFormatTag == WAVE_FORMAT_PCM) {
    // Eight times one second: one cache of frames always fits.
    size = static_cast<LONG>(format.nChannels * format.wBitsPerSample * format.nSamplesPerSec);
  } else {
    CAutoLock sharedLock(&shared_);
    size = format.nBlockAlign;
    // Asks how much PCM fills one ADPCM block. FillBuffer later requests exactly that amount from
    // the synth for each sample.
    if (!acm_ || acmStreamSize(acm_, format.nBlockAlign, &tempPcmSize_, ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR) {
      return E_FAIL;
    }
  }
  if (size <= 0) return E_FAIL;
  const auto perSecond = static_cast<LONGLONG>(format.nChannels) * format.nSamplesPerSec * format.wBitsPerSample;
  request->cbBuffer = size;
  // Aims at half a second of buffers, and at least one. ADPCM with 2 channels, 44100 Hz, 4 bits
  // and blocks of 2048 bytes has 352800 bits a second; divided by 16384 that is 21, halved 10. A
  // PCM buffer holds eight seconds, so the division gives 0 and one buffer is used.
  request->cBuffers = std::max<LONG>(1, static_cast<LONG>(perSecond / (static_cast<LONGLONG>(size) * 8) / 2));
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked, and a smaller buffer could not hold one full
  // block.
  return actual.cbBuffer < size ? E_FAIL : S_OK;
}

// CMD_STOP brings the worker out of its loop, CMD_EXIT ends its procedure, and Close waits for the
// thread and frees its handle. The first failure is the one returned.
HRESULT GeneratorStream::DestroyThread() {
  HRESULT result = Call(CMD_STOP);
  const HRESULT exit = Call(CMD_EXIT);
  if (SUCCEEDED(result)) result = exit;
  Close();
  return result;
}

HRESULT GeneratorStream::RestartAfterSeek() {
  if (!ThreadExists()) return S_OK;
  // The flush comes first so that a delivery blocked downstream returns and the worker can answer
  // CMD_STOP. It ends only after the worker has stopped, so no old sample can follow it.
  DeliverBeginFlush();
  Call(CMD_STOP);
  DeliverEndFlush();
  return Call(CMD_RUN);
}

// Waits for CMD_INIT, then serves commands until CMD_EXIT. CAMThread's Call blocks its caller
// until the reply, so each request needs exactly one.
DWORD GeneratorStream::ThreadProc() {
  Command command;
  do {
    command = static_cast<Command>(GetRequest());
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);
  Reply(S_OK);
  for (;;) {
    command = static_cast<Command>(GetRequest());
    if (command == CMD_EXIT) {
      Reply(S_OK);
      return 0;
    }
    // The reply goes out before the loop starts; otherwise the caller would wait until the whole
    // sound had been delivered. CMD_STOP arriving here, after the loop has already ended, is only
    // acknowledged.
    Reply(command == CMD_RUN || command == CMD_PAUSE || command == CMD_STOP ? S_OK : static_cast<DWORD>(E_UNEXPECTED));
    if (command == CMD_RUN || command == CMD_PAUSE) ProcessingLoop();
  }
}

void GeneratorStream::Fatal(HRESULT hr) {
  m_bRunTimeError = TRUE;
  // The error first, so that it, not the renderer's completion, ends the run for the owner.
  filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
  // Ends the stream as well, so that filters downstream do not wait for more data.
  DeliverEndOfStream();
}

HRESULT GeneratorStream::ProcessingLoop() {
  // Each entry into the loop plays from the synth's start, be it after a pause from stopped or
  // after a restart.
  synth_->ResetPosition();
  DWORD request = 0;
  for (;;) {
    while (!CheckRequest(&request)) {
      // Marks the pin as in use for one buffer, which keeps a block or reconnection from another
      // thread out of the delivery. Each way out of this pass has to call StopUsingOutputPin, or
      // such a request would wait forever.
      HRESULT hr = StartUsingOutputPin();
      if (FAILED(hr)) {
        Fatal(hr);
        return hr;
      }
      bool formatChanged = false;
      // Reads and clears the flag in one step, so a change made while this reconnection is under
      // way raises it again and is handled in the next pass.
      if (reconnect_.exchange(false)) {
        hr = DynamicReconnect(nullptr);
        if (hr == VFW_E_STATE_CHANGED) {
          // The filter is stopping: no failure, the stop command is on its way.
          StopUsingOutputPin();
          return S_OK;
        }
        if (FAILED(hr)) {
          StopUsingOutputPin();
          Fatal(hr);
          return hr;
        }
        formatChanged = true;
      }
      IMediaSample* sample = nullptr;
      hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: a stop is on its way.
        Sleep(1);
        StopUsingOutputPin();
        continue;
      }
      if (formatChanged) sample->SetDiscontinuity(TRUE);
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        StopUsingOutputPin();
        // Downstream wants no more samples, for example during a flush. That is no failure, so the
        // loop ends without an error event and the thread waits for the next command.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        StopUsingOutputPin();
        return S_OK;
      } else {
        sample->Release();
        StopUsingOutputPin();
        Fatal(hr);
        return hr;
      }
    }
    const auto command = static_cast<Command>(request);
    // The stop is left unanswered here: CheckRequest only looks at a request, so ThreadProc
    // fetches the same one again and replies to it.
    if (command == CMD_STOP) return S_FALSE;
    // Pause and run go on; anything else is refused.
    Reply(command == CMD_RUN || command == CMD_PAUSE ? S_OK : static_cast<DWORD>(E_UNEXPECTED));
  }
}

// Returns S_OK with a filled sample, S_FALSE at the end of the sound, or an error that ends the
// run. Both locks are held while the synth works, so parameters cannot change within a buffer.
HRESULT GeneratorStream::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  CAutoLock stateLock(filter_->StateLock());
  CAutoLock sharedLock(&shared_);
  const WAVEFORMATEX format = ConnectedFormat();
  // The byte rate is the divisor for the sample times below, so zero must not get past here.
  if (format.nAvgBytesPerSec == 0 || format.nChannels == 0) return E_UNEXPECTED;
  LONG actual = 0;
  if (format.wFormatTag == WAVE_FORMAT_PCM) {
    const LONGLONG bytes = synth_->Fill(format, data, sample->GetSize());
    if (bytes == 0) return S_FALSE;
    actual = static_cast<LONG>(bytes);
  } else {
    if (!acm_ || tempPcmSize_ == 0) return E_FAIL;
    try {
      // The exception is turned into a result here so that it does not leave the worker thread.
      tempPcm_.resize(tempPcmSize_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const WAVEFORMATEX pcm = PcmSourceOf(format);
    const LONGLONG bytes = synth_->Fill(pcm, tempPcm_.data(), static_cast<int>(tempPcmSize_));
    if (bytes == 0) return S_FALSE;
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = tempPcm_.data();
    header.cbSrcLength = static_cast<DWORD>(bytes);
    header.pbDst = data;
    header.cbDstLength = static_cast<DWORD>(sample->GetSize());
    // The last, partial block is converted padded with silence.
    const DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (bytes < tempPcmSize_ ? ACM_STREAMCONVERTF_END : 0);
    MMRESULT mm = acmStreamPrepareHeader(acm_, &header, 0);
    if (mm == MMSYSERR_NOERROR) {
      mm = acmStreamConvert(acm_, &header, flags);
      // A prepared header is released even if the conversion failed. Its own error counts only
      // when the conversion worked, so the first error is kept.
      const MMRESULT unprepared = acmStreamUnprepareHeader(acm_, &header, 0);
      if (mm == MMSYSERR_NOERROR) mm = unprepared;
    }
    if (mm != MMSYSERR_NOERROR) return E_FAIL;
    actual = static_cast<LONG>(header.cbDstLengthUsed);
  }
  hr = sample->SetActualDataLength(actual);
  if (FAILED(hr)) return hr;
  // Contiguous times: each sample starts where the one before ended.
  REFERENCE_TIME start = nextStart_;
  // Length in units of 100 ns: 176400 bytes at 176400 bytes a second give 10000000, one second.
  REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(actual) * 10000000 / format.nAvgBytesPerSec;
  hr = sample->SetTime(&start, &end);
  if (FAILED(hr)) return hr;
  nextStart_ = end;
  // The allocator reuses its samples, so properties left from an earlier use are overwritten
  // explicitly.
  if (FAILED(hr = sample->SetPreroll(FALSE))) return hr;
  if (FAILED(hr = sample->SetMediaType(nullptr))) return hr;
  if (FAILED(hr = sample->SetDiscontinuity(!firstDelivered_))) return hr;
  if (FAILED(hr = sample->SetSyncPoint(!firstDelivered_))) return hr;
  const DWORD frameBits = static_cast<DWORD>(format.wBitsPerSample) * format.nChannels;
  LONGLONG mediaStart = nextMediaStart_;
  // Media times count frames: 176400 bytes of 16-bit stereo are 1411200 bits, and at 32 bits a
  // frame that is 44100.
  LONGLONG mediaEnd = mediaStart + (frameBits ? static_cast<DWORD>(actual) * 8u / frameBits : 0);
  hr = sample->SetMediaTime(&mediaStart, &mediaEnd);
  if (FAILED(hr)) return hr;
  nextMediaStart_ = mediaEnd;
  firstDelivered_ = true;
  return S_OK;
}

// Filter -----------------------------------------------------------------------------------------

GeneratorFilter::GeneratorFilter(const GeneratorInfo& info, IUnknown* outer, HRESULT* result, SynthFactory makeSynth)
    : CBaseFilter(info.objectName, outer, &stateLock_, *info.filterClsid, result),
      CPersistStream(outer, result),
      info_(info),
      stopping_(TRUE, result) {
  std::unique_ptr<GeneratorSynth> synth = makeSynth(&stateLock_);
  // Ownership moves into the stream on the next line, so the plain pointer has to be taken first.
  // It stays valid as long as the pin exists.
  GeneratorSynth* made = synth.get();
  // The pointer is not stored here because the stream's constructor adds it to the pin list.
  auto* stream = new (std::nothrow) GeneratorStream(result, this, info.pinName, std::move(synth));
  if (!stream) {
    if (result) *result = E_OUTOFMEMORY;
    return;
  }
  synth_ = made;
  if (result && SUCCEEDED(*result) && synth_) synth_->SetFormat(0, 0, 1, 8, 44100);
}

// Deleting a pin runs its destructor, which takes it out of the list through RemovePin. That is
// what shortens the list and ends the loop, so nothing is popped here.
GeneratorFilter::~GeneratorFilter() {
  while (!pins_.empty()) delete pins_.back();
}

HRESULT GeneratorFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  // Seeking is implemented by the first pin's seeking object but offered on the filter, so without
  // a pin the interface does not exist.
  if (riid == IID_IMediaSeeking) {
    GeneratorStream* stream = Stream();
    if (!stream) return E_NOINTERFACE;
    return GetInterface(static_cast<IMediaSeeking*>(stream->Seeking()), object);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT GeneratorFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = *info_.filterClsid;
  return S_OK;
}

GeneratorStream* GeneratorFilter::Stream() const { return pins_.empty() ? nullptr : pins_.front(); }

int GeneratorFilter::GetPinCount() {
  CAutoLock lock(&pinsLock_);
  return static_cast<int>(pins_.size());
}

CBasePin* GeneratorFilter::GetPin(int n) {
  CAutoLock lock(&pinsLock_);
  if (n < 0 || n >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[static_cast<size_t>(n)];
}

// Accepts only plain decimal digits and counts from 1. On success the caller receives a reference
// it has to release.
HRESULT GeneratorFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return VFW_E_NOT_FOUND;
  CAutoLock lock(&pinsLock_);
  const std::u16string_view text(id);
  int number = 0;
  for (char16_t c : text) {
    // The limit keeps the number from overflowing on long input: "9999" is still read, but a fifth
    // digit is refused because 9999 is above 1000.
    if (c < u'0' || c > u'9' || number > 1000) return VFW_E_NOT_FOUND;
    number = number * 10 + (c - u'0');
  }
  if (text.empty() || number < 1 || number > static_cast<int>(pins_.size())) return VFW_E_NOT_FOUND;
  *pin = pins_[static_cast<size_t>(number - 1)];
  (*pin)->AddRef();
  return S_OK;
}

HRESULT GeneratorFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(&stateLock_);
  if (graph) {
    vs::com::ComPtr<IGraphConfig> config;
    // A graph without IGraphConfig is refused before the base class joins it, since the pins need
    // that interface to reconnect while running.
    HRESULT hr = graph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(config.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = CBaseFilter::JoinFilterGraph(graph, name);
    if (FAILED(hr)) return hr;
    CAutoLock pinsLock(&pinsLock_);
    // The graph owns the filter: its configuration is kept without a reference.
    for (GeneratorStream* pin : pins_) pin->SetConfigInfo(config.Get(), stopping_);
    return S_OK;
  }
  const HRESULT hr = CBaseFilter::JoinFilterGraph(nullptr, name);
  CAutoLock pinsLock(&pinsLock_);
  // On leaving, the pins forget the graph's configuration, as they hold no reference that would
  // keep it alive.
  for (GeneratorStream* pin : pins_) pin->SetConfigInfo(nullptr, nullptr);
  return FAILED(hr) ? hr : S_OK;
}

// The event is set first so that a worker waiting in a reconnection wakes up. The base class then
// decommits the buffers, which frees one waiting for a sample, and only after that is the thread
// ended.
HRESULT GeneratorFilter::Stop() {
  stopping_.Set();
  const HRESULT hr = CBaseFilter::Stop();
  // The thread is ended outside the state lock: a buffer being filled takes that lock.
  CAutoLock lock(&pinsLock_);
  for (GeneratorStream* pin : pins_) {
    if (pin->ThreadExists()) pin->DestroyThread();
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GeneratorFilter::Pause() {
  // Must come before the base call, which starts the worker through Active; with the event still
  // set, a reconnection would give up at once.
  stopping_.Reset();
  return CBaseFilter::Pause();
}

HRESULT GeneratorFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  // The caller frees this array with CoTaskMemFree. The count stays zero until the memory is
  // there, so a failure does not announce an entry.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = *info_.pageClsid;
  pages->cElems = 1;
  return S_OK;
}

// The data starts with 24 bytes, twelve UTF-16 characters, that hold the version as decimal text.
// A blank, tab, line break or null ends the number, so "12" followed by a space gives 12, and an
// immediate end gives 0. A minus sign counts only in first place.
HRESULT GeneratorFilter::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  BYTE header[24];
  ULONG read = 0;
  HRESULT hr = stream->Read(header, sizeof header, &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof header) return E_FAIL;
  long long value = 0;
  bool negative = false;
  const vs::kernel::ByteReader chars(header);
  for (int i = 0; i < 12; ++i) {
    const auto c = static_cast<char16_t>(chars.U16At(2 * i));
    if (c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') break;
    if (i == 0 && c == u'-') {
      negative = true;
    } else if (c >= u'0' && c <= u'9') {
      value = value * 10 + (c - u'0');
    } else {
      return VFW_E_INVALID_FILE_FORMAT;
    }
  }
  // Stored before ReadFromStream is called, so that reading the rest can depend on the version.
  mPS_dwFileVersion = static_cast<DWORD>(negative ? -value : value);
  return ReadFromStream(stream);
}

HRESULT GeneratorFilter::AddPin(GeneratorStream* stream) {
  CAutoLock lock(&stateLock_);
  CAutoLock pinsLock(&pinsLock_);
  try {
    pins_.push_back(stream);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The new version tells pin enumerators already handed out that their list is out of date.
  IncrementPinVersion();
  return S_OK;
}

HRESULT GeneratorFilter::RemovePin(GeneratorStream* stream) {
  CAutoLock lock(&stateLock_);
  CAutoLock pinsLock(&pinsLock_);
  auto it = std::find(pins_.begin(), pins_.end(), stream);
  // A pin that is not in the list, for instance because adding it failed, is no error for its
  // destructor.
  if (it == pins_.end()) return S_FALSE;
  pins_.erase(it);
  IncrementPinVersion();
  return S_OK;
}

// Only raises a flag; the worker does the reconnecting before its next buffer. Without a
// connection there is nothing to renegotiate, since the next connection uses the new settings
// anyway.
void GeneratorFilter::MarkReconnect() {
  GeneratorStream* pin = static_cast<GeneratorStream*>(GetPin(0));
  if (pin && pin->IsConnected()) pin->SetReconnect();
}

HRESULT GeneratorFilter::ApplyBits(int bits) {
  if (bits != 8 && bits != 16 && bits != 32) return E_INVALIDARG;
  // FillBuffer holds the same lock while the synth fills a buffer, so the new value takes effect
  // between buffers and not within one.
  CAutoLock lock(&stateLock_);
  synth_->bits = static_cast<WORD>(bits);
  MarkReconnect();
  return S_OK;
}

HRESULT GeneratorFilter::ApplyChannels(int channels) {
  // The upper limit is the largest value the 16-bit field can hold; a larger count would be cut
  // off by the cast.
  if (channels < 1 || channels > 0xFFFF) return E_INVALIDARG;
  CAutoLock lock(&stateLock_);
  synth_->channels = static_cast<WORD>(channels);
  MarkReconnect();
  return S_OK;
}

HRESULT GeneratorFilter::ApplyRate(int rate) {
  if (rate <= 0) return E_INVALIDARG;
  CAutoLock lock(&stateLock_);
  synth_->rate = static_cast<DWORD>(rate);
  MarkReconnect();
  return S_OK;
}

HRESULT GeneratorFilter::ApplyOutputFormat(int format) {
  CAutoLock lock(&stateLock_);
  const HRESULT hr = synth_->SetOutputFormat(format);
  // The synth decides which formats are valid, and a refused one leaves the connection as it is.
  if (SUCCEEDED(hr)) MarkReconnect();
  return hr;
}

HRESULT GeneratorFilter::ReadDuration(REFERENCE_TIME* duration) {
  CAutoLock lock(&stateLock_);
  const HRESULT hr = synth_->GetDuration(duration);
  // Any success code is reported as plain S_OK, while failures pass through unchanged.
  return FAILED(hr) ? hr : S_OK;
}
