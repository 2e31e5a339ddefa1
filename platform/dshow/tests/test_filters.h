// Small filters for the graph tests: a source of known PCM with seeking, a capturing renderer.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "dshow/renderer.h"
#include "dshow/seeking.h"
#include "dshow/source.h"

namespace vs::dshow::testing {

inline constexpr GUID CLSID_TestSource = {0x5A1C0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
inline constexpr GUID CLSID_TestRenderer = {0x5A1C0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

// 16-bit stereo at 44.1 kHz, or another PCM layout.
inline WAVEFORMATEX PcmFormat(WORD channels = 2, WORD bits = 16, DWORD rate = 44100) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes per frame. The byte rate below is built on
  // this, 44100 * 4 = 176400, so it has to be set first.
  wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  return wf;
}

// The known signal: each 16-bit value is its frame number (mod 2^15) plus 0x4000 for the right channel.
inline int16_t KnownValue(int64_t frame, int channel) {
  // The mask keeps 14 bits, so the left channel runs from 0 to 16383 and the right from 16384 to
  // 32767. Frame 16385 gives 1 and 16385. With channel 0 or 1 no value is negative and the
  // channels can't be mistaken for each other.
  return static_cast<int16_t>((frame & 0x3FFF) + channel * 0x4000);
}

class PcmSource;

// The streaming thread reads the position and moves it on in FillBuffer, while seeking calls
// change start and stop from other threads; seekLock guards what they share. A seek restarts the
// thread, and OnThreadStartPlay then takes up the new position.
class PcmStream : public CSourceStream, public CSourceSeeking {
 public:
  PcmStream(PcmSource* filter, HRESULT* hr);
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // Both bases answer queries, so the seeking interface is sent to one and the rest, IUnknown
    // included, to the other. That keeps a single identity for the pin.
    if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, object);
    return CSourceStream::NonDelegatingQueryInterface(riid, object);
  }
  // Through the pin: the seeking part's unknown forwards to the pin, whose count is the filter's.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  HRESULT GetMediaType(CMediaType* mt) override {
    const WAVEFORMATEX wf = format;
    const HRESULT hr = CreateAudioMediaType(&wf, mt, TRUE);
    // The format block still describes PCM; just the subtype is replaced, so the data is the same
    // while a renderer that asks for PCM refuses it.
    if (SUCCEEDED(hr) && subtype != GUID_NULL) mt->SetSubtype(&subtype);
    return hr;
  }
  using CSourceStream::GetMediaType;

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Raises a request that is too small and leaves a larger one alone. The allocator may grant
    // less than it was asked for, so the size it really gives is checked.
    if (request->cBuffers < buffers) request->cBuffers = buffers;
    if (request->cbBuffer < sampleBytes) request->cbBuffer = sampleBytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < sampleBytes ? E_FAIL : S_OK;
  }

  HRESULT OnThreadStartPlay() override {
    REFERENCE_TIME start, stop;
    {
      CAutoLock lock(&seekLock);
      start = m_rtStart;
      stop = m_rtStop;
      // Turns the start into a frame number: one second is 10000000 units, which at 44100 Hz gives
      // frame 44100. The thread runs this before its first FillBuffer.
      nextFrame = start * format.nSamplesPerSec / UNITS;
    }
    return DeliverNewSegment(start, stop, 1.0);
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    int64_t first;
    {
      CAutoLock lock(&seekLock);
      first = nextFrame;
    }
    int64_t end = totalFrames;
    {
      CAutoLock lock(&seekLock);
      // A stop before the end of the data cuts the stream short; otherwise totalFrames stands.
      if (m_rtStop < m_rtDuration) end = std::min<int64_t>(end, m_rtStop * format.nSamplesPerSec / UNITS);
    }
    // Compared with the first frame of a buffer, so with 1024 frames per buffer a value of 1500
    // fails at frame 2048. Being tested before the end, it also works when it equals totalFrames.
    if (failAtFrame >= 0 && first >= failAtFrame) return E_FAIL;
    // S_FALSE tells the streaming loop that the stream has ended.
    if (first >= end) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The last buffer may be partly filled: 8000 frames at 1024 each end with one of 832.
    const int64_t frames = std::min<int64_t>(sample->GetSize() / format.nBlockAlign, end - first);
    if (writeSignal) {
      auto* out = reinterpret_cast<int16_t*>(data);
      for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < format.nChannels; ++c) *out++ = KnownValue(first + f, c);
      }
    }
    sample->SetActualDataLength(static_cast<LONG>(frames * format.nBlockAlign));
    // Stream times count from the segment start.
    REFERENCE_TIME segmentStart;
    {
      CAutoLock lock(&seekLock);
      segmentStart = m_rtStart;
      nextFrame = first + frames;
    }
    REFERENCE_TIME t0 = first * UNITS / format.nSamplesPerSec - segmentStart;
    // Computed from the end frame and not by adding a length to t0, so it equals the next buffer's
    // t0 and rounding leaves no gap.
    REFERENCE_TIME t1 = (first + frames) * UNITS / format.nSamplesPerSec - segmentStart;
    sample->SetTime(&t0, &t1);
    LONGLONG m0 = first, m1 = first + frames;
    sample->SetMediaTime(&m0, &m1);
    sample->SetSyncPoint(TRUE);
    ++filled;
    return S_OK;
  }

  HRESULT ChangeStart() override { return Restart(); }
  HRESULT ChangeStop() override { return Restart(); }
  // A new rate doesn't restart the stream; new segments are announced with rate 1.0.
  HRESULT ChangeRate() override { return S_OK; }

  void SetFrames(int64_t frames) {
    // The duration follows from the sample rate, so another format has to be set before this call.
    totalFrames = frames;
    m_rtDuration = frames * UNITS / format.nSamplesPerSec;
  }

  // Settings, before the graph runs.
  WAVEFORMATEX format = PcmFormat();
  GUID subtype = GUID_NULL;  // another subtype for the same data
  LONG sampleBytes = 4096;
  LONG buffers = 4;
  int64_t totalFrames = 44100;
  int64_t failAtFrame = -1;
  bool writeSignal = true;
  std::atomic<int> filled{0};
  CCritSec seekLock;

 private:
  HRESULT Restart() {
    // Without a thread there is nothing to flush: the new position is picked up when the thread
    // starts.
    if (!ThreadExists()) return S_OK;
    // The flush has to begin before Stop, because it frees a thread that is blocked downstream and
    // Stop waits for that thread. It has to end before Run, or the renderer would refuse the new
    // samples.
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
    return Run();
  }
  int64_t nextFrame = 0;
};

class PcmSource : public CSource {
 public:
  // The pin registers itself with this filter in its base constructor, and the filter deletes it,
  // so stream is a plain pointer that lives as long as the filter.
  PcmSource(HRESULT* hr) : CSource("pcm source", nullptr, CLSID_TestSource, hr) { stream = new PcmStream(this, hr); }
  // The pin is what callers seek: the graph finds it through the renderer, upstream.
  PcmStream* stream;
};

// Defined down here because the conversion to CSource needs the full PcmSource. The member
// defaults are set before the body runs, so the duration starts at one second.
inline PcmStream::PcmStream(PcmSource* filter, HRESULT* hr)
    : CSourceStream("pcm stream", hr, filter, u"Out"), CSourceSeeking("pcm seeking", static_cast<IPin*>(this), hr, &seekLock) {
  m_rtDuration = totalFrames * UNITS / format.nSamplesPerSec;
}

// Keeps what it renders; accepts 16- or 32-bit PCM.
class CapturingRenderer : public CBaseRenderer {
 public:
  explicit CapturingRenderer(HRESULT* hr) : CBaseRenderer(CLSID_TestRenderer, "capturing renderer", nullptr, hr) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (*mt->Type() != MEDIATYPE_Audio || *mt->Subtype() != MEDIASUBTYPE_PCM) return E_FAIL;
    // The length is checked before the format block is read as a WAVEFORMATEX.
    if (*mt->FormatType() != FORMAT_WaveFormatEx || mt->FormatLength() < sizeof(WAVEFORMATEX)) return E_FAIL;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
    return (acceptBits == 0 || wf->wBitsPerSample == acceptBits) ? S_OK : E_FAIL;
  }

  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Samples arrive on the streaming thread, while a test may call Clear from its own.
    std::lock_guard guard(lock);
    if (keep) bytes.insert(bytes.end(), data, data + sample->GetActualDataLength());
    total += sample->GetActualDataLength();
    ++samples;
    LONGLONG m0 = 0, m1 = 0;
    // Just the first sample with a media time sets this; -1 marks it as not yet seen.
    if (SUCCEEDED(sample->GetMediaTime(&m0, &m1)) && firstMediaTime < 0) firstMediaTime = m0;
    return S_OK;
  }

  HRESULT GetAllocatorSize(ALLOCATOR_PROPERTIES* props) {
    IMemAllocator* a = m_pInputPin->PeekAllocator();
    return a ? a->GetProperties(props) : VFW_E_NO_ALLOCATOR;
  }
  // A borrowed pointer without a reference of its own, null until an allocator has been agreed on.
  IMemAllocator* Allocator() { return m_pInputPin->PeekAllocator(); }
  void Clear() {
    std::lock_guard guard(lock);
    bytes.clear();
    total = 0;
    samples = 0;
    firstMediaTime = -1;
  }

  // 0 takes any sample size; another value restricts the connection to that one.
  WORD acceptBits = 0;
  // When false, total and samples still count but the data isn't stored.
  bool keep = true;
  std::mutex lock;
  std::vector<BYTE> bytes;
  int64_t total = 0;
  int samples = 0;
  LONGLONG firstMediaTime = -1;
};

// A filter held with one reference for the test's life.
template <typename T>
struct Held {
  template <typename... Args>
  explicit Held(Args&&... args) {
    HRESULT hr = S_OK;
    p = new T(std::forward<Args>(args)..., &hr);
    // A new object starts with a count of 0, so this makes it 1. The graph adds its own
    // references, so the filter outlives this holder while the graph still has it.
    p->NonDelegatingAddRef();
    result = hr;
  }
  ~Held() { p->NonDelegatingRelease(); }
  T* operator->() const { return p; }
  IBaseFilter* Filter() const { return static_cast<IBaseFilter*>(p); }
  T* p;
  HRESULT result;
};

// The first pin of `filter` in `dir`, with a reference.
inline IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  // Pins of the other direction are released at once. Null comes back if there is no match or the
  // pins can't be listed; otherwise the caller owns the reference.
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

}  // namespace vs::dshow::testing
