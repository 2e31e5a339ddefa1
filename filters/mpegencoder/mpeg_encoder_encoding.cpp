// How the MPEG encoder filter drives the encoder library: opening and closing, the video's drift
// rule, the audio the encoder cannot take yet, the end of the streams and the encoded bytes.
#include <cstdio>

#include "com/com_ptr.h"
#include "filters/mpegencoder/mpeg_encoder_filter.h"
#include "filters/mpegencoder/mpeg_encoder_settings.h"
#include "kernel/debug.h"
#include "kernel/errors.h"

namespace {

// The entries are positional and must follow the order of the struct's members. The filter reaches
// the library only through the table given to its constructor, so another table can take this
// one's place.
const MpegEncoderLibrary kStandard = {&GoMotionCreateContext, &GoMotionDeleteContext, &OpenGoMotionEncoderEx,
                                      &GetGoMotionParamsEx,   &CompressVideoFrame,    &CompressAudioFrame,
                                      &CloseGoMotionEncoder};

}  // namespace

const MpegEncoderLibrary& StandardMpegEncoderLibrary() { return kStandard; }

// Wraps the thread's last error as a Win32 HRESULT: 5 becomes 0x80070005, and zero, which would
// read as success, becomes E_FAIL. Call it straight after the failed library call, before anything
// else can change the last error.
HRESULT MpegEncoderFilter::LibraryError() {
  const DWORD error = GetLastError();
  return error == 0 ? E_FAIL : static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
}

// Pause calls this from the stopped state with the filter lock held. The open mark is set even
// when the opening fails, so that the next start or the destructor still closes the context. A
// result other than zero makes Pause fail.
int32_t MpegEncoderFilter::StartEncoder() {
  if (open_) CloseEncoder();
  outputPosition_ = 0;
  videoEnded_ = false;
  audioEnded_ = false;
  // Each run starts afresh, whatever another filter or the last run left.
  firstAudio_ = true;
  inAudio_ = false;
  status_ = 0;
  stopping_ = false;
  {
    std::lock_guard guard(completion_);
    completePending_ = false;
    pendingError_ = S_OK;
  }
  const int32_t result = OpenEncoder();
  open_ = true;
  return result;
}

// Takes all four locks, in the same order as the destructor, so no stream can encode while the
// run's state is being set up. Settings and connections are copied here; a SetParams during the
// run takes effect at the next opening.
int32_t MpegEncoderFilter::OpenEncoder() {
  CAutoLock filter(&filterLock_);
  CAutoLock video(&videoLock_);
  CAutoLock audio(&audioLock_);
  CAutoLock end(&endLock_);
  framesEncoded_ = 0;
  firstVideo_ = true;
  limitEnd_ = 0;
  // Below any limit time, so the audio cannot count as past the frame limit before a stamped
  // buffer has been encoded.
  lastAudioStop_ = -1;
  runParams_ = params_;
  videoAtOpen_ = videoPin_.IsConnected();
  audioAtOpen_ = audioPin_.IsConnected();
  const WAVEFORMATEX& wave = audioPin_.Format();
  EncoderOpenParams open{};
  FillEncoderOpenParams(runParams_, audioAtOpen_ && wave.nChannels == 2, &open);
  // The rate the library encodes at, so that the drift rule counts the frames it makes.
  frameRate_ = FrameRateOfCode(open.field[EncoderOpenParams::kFrameRateCode], frameRate_);

  EncoderStreamSetup setup{};
  const BITMAPINFOHEADER* header = videoPin_.Header();
  setup.videoHeader = header;
  setup.audioFormat = audioAtOpen_ ? &wave : nullptr;
  // The library hands this pointer back to WriteEncodedBytes as its last argument.
  setup.videoContext = setup.audioContext = setup.muxContext = this;
  setup.videoConnected = videoAtOpen_ ? 1 : 0;
  setup.audioConnected = audioAtOpen_ ? 1 : 0;
  // A file name takes precedence and leaves the callbacks unset. Without one, a single callback is
  // set according to the connected inputs: multiplexed, video alone or audio alone.
  if (!fileName_.empty()) {
    setup.fileName = fileName_.c_str();
  } else if (videoAtOpen_ && audioAtOpen_) {
    setup.muxWrite = &WriteEncodedBytes;
  } else if (videoAtOpen_) {
    setup.videoWrite = &WriteEncodedBytes;
  } else if (audioAtOpen_) {
    setup.audioWrite = &WriteEncodedBytes;
  }
  setup.layout = runParams_.value[MpegEncoderParams::kFrameLimit] == 15 ? 1 : 2;
  // Zero turns off the length check in EncodeVideoSample.
  frameBytes_ = videoAtOpen_ && header ? EncoderFrameBytes(*header) : 0;

  int32_t result = library_.open(context_, &setup, &open);
  if (result == 0) result = library_.getParams(context_, &open);
  return result;
}

// Runs under the video lock, which the pin's Receive holds. It decides whether the frame is kept,
// doubled or dropped, encodes it, then offers the held audio again, because the library may take
// it once the video has moved on.
HRESULT MpegEncoderFilter::EncodeVideoSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  // The library reads a whole picture from the buffer.
  if (frameBytes_ > 0 && sample->GetActualDataLength() < frameBytes_) return E_INVALIDARG;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  // Stamps are in units of 100 ns, so 10000 of them make a millisecond.
  const int64_t ms = start / 10000;
  bool repeat = false;
  if (firstVideo_) {
    // The first frame sets the zero point for the drift rule and is itself neither doubled nor
    // dropped.
    baseMs_ = ms < 0 ? 0 : ms;
    firstVideo_ = false;
  } else if (timed) {
    // Where the stamp says the stream should be, against the frames made: a frame more than two
    // behind is doubled, one more than two ahead is dropped.
    const auto expected = static_cast<int64_t>(static_cast<double>(ms - baseMs_) * frameRate_ * 0.001);
    const int64_t made = framesEncoded_;
    if (expected != made) {
      // At 25 frames a second, a stamp 400 ms after the base expects 10 frames. With 7 made, 10 >
      // 9 and the frame is doubled; with 13 made, 12 < 13 and it is dropped; from 8 to 12 it
      // passes once.
      if (expected > made + 2) repeat = true;
      else if (expected + 2 < made) return S_OK;
    }
  }
  // A doubled frame counts twice, so the next comparison already includes it. A dropped one has
  // returned above and does not count.
  framesEncoded_ += repeat ? 2 : 1;
  int32_t status = 0;
  const int32_t result = library_.compressVideo(context_, data, repeat ? 1 : 0, &status);
  // The error is fetched before the audio call below, which may itself change the last error.
  const HRESULT error = result != 0 && result != kEncoderNoOutputYet ? LibraryError() : S_OK;
  status_ = status;
  if (audioAtOpen_ && !inAudio_ && status >= 0) EncodeAudioSample(nullptr);
  if (FAILED(error)) {
    ReportEncoderError(error);
    return error;
  }
  const int32_t limit = runParams_.value[MpegEncoderParams::kFrameLimit];
  // A limit of -1 means none. With a limit of 100 the video ends after the frame that brings the
  // count to 101; its stop time tells EncodeAudioSample how far the audio still has to go.
  if (limit != -1 && framesEncoded_ > limit) {
    limitEnd_ = stop;
    SetVideoEnded();
    CheckEndOfStreams();
  }
  while (!ring_.Empty()) {
    const int64_t held = ring_.Held();
    EncodeAudioSample(nullptr);
    // If a pass took nothing from the ring, the library wants no more audio for now, and going on
    // would loop forever.
    if (ring_.Held() >= held) break;
  }
  return S_OK;
}

void MpegEncoderFilter::SetVideoEnded() {
  videoEnded_ = true;
  // The library holds audio back for video no longer coming; tell it there is none.
  if (open_ && videoAtOpen_) {
    int32_t status = 0;
    library_.compressVideo(context_, nullptr, 0, &status);
  }
  // An ended video also ends the wait in WaitForRingSpace, as it will no longer drain the ring.
  WakeRingWaiters();
}

// Encodes the held buffers first and then the given one, so the audio stays in order; a null
// sample only drains the ring. The pin's Receive already holds the audio lock, which the same
// thread may take again.
HRESULT MpegEncoderFilter::EncodeAudioSample(IMediaSample* sample) {
  if (firstAudio_.exchange(false)) {
    // Only the first call of a run comes through here. A first buffer without times, or one that
    // starts before zero, is skipped and reported as accepted.
    if (!sample) return S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)) || start < 0) return S_OK;
  }
  CAutoLock lock(&audioLock_);
  inAudio_ = true;
  IMediaSample* entry = nullptr;
  bool fromRing = false;
  IMediaSample* waiting = nullptr;  // the given sample, to go behind the held ones when room comes
  if (!ring_.Empty()) {
    // With older buffers still held, the new one must queue behind them; if the ring refuses it,
    // it waits for the first place to come free in the loop.
    if (sample && ring_.Push(sample) != 0) waiting = sample;
    entry = ring_.Front();
    fromRing = true;
  } else {
    entry = sample;
  }
  int32_t result = 0;
  HRESULT error = S_OK;
  while (entry) {
    BYTE* data = nullptr;
    entry->GetPointer(&data);
    if (data) {
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      if (SUCCEEDED(entry->GetTime(&start, &stop))) {
        lastAudioStart_ = start;
        lastAudioStop_ = stop;
      }
      const AudioFrameRecord record{data, 0, entry->GetActualDataLength()};
      int32_t status = 0;
      result = library_.compressAudio(context_, &record, &status);
      if (result != 0 && result != kEncoderAudioNotNow) error = LibraryError();
      status_ = status;
      if (result == kEncoderAudioNotNow) {
        // A refused buffer from the ring has not been popped and stays at the front for the next
        // try. The given one is stored instead, and upstream still gets S_OK.
        if (!fromRing && ring_.Push(entry) != 0) waiting = entry;
        if (waiting) OutputDebugStringA("MPEG encoder: an audio buffer could not be held and is lost\n");
        inAudio_ = false;
        return S_OK;
      }
      if (result != 0) break;
    }
    if (fromRing) {
      // Popped only after the library took it, or when it had no data. That frees a place for the
      // waiting sample, which goes in at the back.
      ring_.Pop();
      WakeRingWaiters();
      if (waiting && ring_.Push(waiting) == 0) waiting = nullptr;
    }
    entry = ring_.Front();
    fromRing = true;
  }
  inAudio_ = false;
  if (FAILED(error)) {
    ReportEncoderError(error);
    return error;
  }
  const int32_t limit = runParams_.value[MpegEncoderParams::kFrameLimit];
  // Once the video has passed its frame limit, the audio ends with the first buffer that stops
  // after the last frame's stop time.
  if (limit != -1 && framesEncoded_ > limit && lastAudioStop_ > limitEnd_) {
    audioEnded_ = true;
    CheckEndOfStreams();
  }
  return S_OK;
}

// Must be called without the audio lock, since draining the ring needs it. The wait also ends on a
// stop, on the end of the video or on a closed encoder, so the caller cannot assume that there is
// room.
void MpegEncoderFilter::WaitForRingSpace() {
  std::unique_lock guard(ringWait_);
  ringSpace_.wait(guard, [this] { return !ring_.Full() || stopping_ || videoEnded_ || !open_; });
}

// The flags change outside this mutex. Taking it briefly before the notify keeps a waiter that has
// just tested them, but is not asleep yet, from missing the wake-up.
void MpegEncoderFilter::WakeRingWaiters() {
  { std::lock_guard guard(ringWait_); }
  ringSpace_.notify_all();
}

// Either stream may get here first; the encoder closes when both have ended, and an unconnected
// input counts as ended. With an output connected the end of stream goes downstream, otherwise the
// filter reports the completion itself.
HRESULT MpegEncoderFilter::CheckEndOfStreams() {
  if (!videoPin_.IsConnected()) videoEnded_ = true;
  if (!audioPin_.IsConnected()) audioEnded_ = true;
  CAutoLock audio(&audioLock_);
  CAutoLock end(&endLock_);
  if (!open_ || !videoEnded_ || !audioEnded_) return S_OK;
  CloseEncoder();
  if (outputPin_.IsConnected()) return outputPin_.DeliverEndOfStream();
  SendComplete();
  return S_OK;
}

void MpegEncoderFilter::SendComplete() {
  // Run swaps the pending flag out under the same lock after the state has changed, so a
  // completion is either sent here or found there.
  std::lock_guard guard(completion_);
  // The graph counts completions from the start of a run: one reached while paused waits for Run.
  if (m_State == State_Running) {
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  } else {
    completePending_ = true;
  }
}

// Feeds the held audio to the library before closing it, then drops what it would not take.
// Calling it on a closed encoder is harmless: only the waiters are woken and the audio start is
// reset.
void MpegEncoderFilter::CloseEncoder() {
  // The held audio goes to the encoder under the audio lock alone; then the end lock.
  CAutoLock audio(&audioLock_);
  // Cleared first, so that one caller alone does the closing, and a CheckEndOfStreams reached from
  // the draining below returns instead of closing again.
  const bool wasOpen = open_.exchange(false);
  if (wasOpen) {
    while (!ring_.Empty()) {
      const int64_t held = ring_.Held();
      EncodeAudioSample(nullptr);
      if (ring_.Held() >= held) break;
    }
  }
  CAutoLock end(&endLock_);
  if (wasOpen) {
    library_.close(context_);
    ring_.Clear();
  }
  WakeRingWaiters();
  lastAudioStart_ = -1;
}

// The library's output callback. The position runs on through the whole run, and StartEncoder sets
// it back to zero. It returns 0 in every case, also when there is nothing to deliver.
int32_t MpegEncoderFilter::WriteEncodedBytes(const void* data, int32_t bytes, void* filter) {
  auto* self = static_cast<MpegEncoderFilter*>(filter);
  if (!self || !data || bytes <= 0 || !self->outputPin_.IsConnected()) return 0;
  self->outputPin_.DeliverBytes(static_cast<const BYTE*>(data), static_cast<size_t>(bytes), &self->outputPosition_);
  return 0;
}

void MpegEncoderFilter::ReportEncoderError(HRESULT hr) {
  {
    // As with the completion: the graph counts what ends a run from its start.
    std::lock_guard guard(completion_);
    if (m_State != State_Running) {
      // Only the first error before Run is kept; later ones are often its consequences.
      if (SUCCEEDED(pendingError_)) pendingError_ = hr;
      return;
    }
  }
  SendEncoderError(hr);
}

void MpegEncoderFilter::SendEncoderError(HRESULT hr) {
  IFilterGraph* graph = m_pGraph;
  if (!graph) return;
  vs::com::ComPtr<IMediaEvent> events;
  if (FAILED(graph->QueryInterface(IID_IMediaEvent, events.ReleaseAndGetVoidAddressOf())) || !events) return;
  // Turns off the graph's own handling of completions before the abort is posted.
  events->CancelDefaultHandling(EC_COMPLETE);
  vs::com::ComPtr<IMediaEventSink> sink;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, sink.ReleaseAndGetVoidAddressOf())) && sink) {
    sink->Notify(EC_ERRORABORT, hr, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  }
}
