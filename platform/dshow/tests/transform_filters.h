// Transforms for the tests: an in-place one that adds to every 16-bit value, a copying one that
// widens 16-bit PCM to 32-bit, and a source whose own thread reconnects its pin mid-stream.
#pragma once

#include "dshow/dynamic_pin.h"
#include "dshow/tests/test_filters.h"
#include "dshow/thread.h"
#include "dshow/transinplace.h"

namespace vs::dshow::testing {

inline constexpr GUID CLSID_TestGain = {0x5A1C0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
inline constexpr GUID CLSID_TestWiden = {0x5A1C0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};
inline constexpr GUID CLSID_TestDynamic = {0x5A1C0005, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05}};

// Demands a full WAVEFORMATEX, including cbSize, which is what lets WidenTransform copy the whole
// structure out of an accepted type. mt must not be null.
inline bool IsPcm(const CMediaType* mt, WORD bits) {
  if (*mt->Type() != MEDIATYPE_Audio || *mt->Subtype() != MEDIASUBTYPE_PCM || *mt->FormatType() != FORMAT_WaveFormatEx ||
      mt->FormatLength() < sizeof(WAVEFORMATEX))
    return false;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->Format())->wBitsPerSample == bits;
}

class AddTransform : public CTransInPlaceFilter {
 public:
  AddTransform(int16_t add, HRESULT* hr) : CTransInPlaceFilter("add", nullptr, CLSID_TestGain, hr), delta(add) {}
  HRESULT CheckInputType(const CMediaType* mt) override { return IsPcm(mt, 16) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  // Changes the sample where it lies, so the same buffer travels on downstream. A delta of 0
  // leaves the data untouched, but the sample is still counted.
  HRESULT Transform(IMediaSample* sample) override {
    if (delta != 0) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      auto* values = reinterpret_cast<int16_t*>(data);
      const LONG n = sample->GetActualDataLength() / 2;
      // The sum is formed as int and narrowed back, so it wraps instead of clamping: 32767 + 1
      // becomes -32768.
      for (LONG i = 0; i < n; ++i) values[i] = static_cast<int16_t>(values[i] + delta);
    }
    ++transformed;
    return S_OK;
  }
  // Pin 0 is the input and pin 1 the output; the casts here and in Out rely on that order.
  CTransInPlaceInputPin* In() { return static_cast<CTransInPlaceInputPin*>(GetPin(0)); }
  CTransInPlaceOutputPin* Out() { return static_cast<CTransInPlaceOutputPin*>(GetPin(1)); }
  int16_t delta;
  // Counted on the streaming thread and read by the test, hence atomic.
  std::atomic<int> transformed{0};
};

class WidenTransform : public CTransformFilter {
 public:
  explicit WidenTransform(HRESULT*) : CTransformFilter("widen", nullptr, CLSID_TestWiden) {}
  HRESULT CheckInputType(const CMediaType* mt) override { return IsPcm(mt, 16) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return IsPcm(in, 16) && IsPcm(out, 32) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Derives the one offered type from the input's, keeping rate and channels. The input's type
  // must be set by then.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX wf = *reinterpret_cast<const WAVEFORMATEX*>(m_pInput->CurrentMediaType().Format());
    wf.wBitsPerSample = 32;
    // The block size must be settled before the byte rate, which is computed from it. Stereo at
    // 44100 Hz gives 2 * 4 = 8 bytes a frame and 352800 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(wf.nChannels * 4);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    return CreateAudioMediaType(&wf, mt, TRUE);
  }
  // Every 2 input bytes become 4, so the output needs twice the upstream buffer: 4096 there means
  // at least 8192 here. The input must already have an allocator, since it is used without a
  // check.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES upstream{};
    m_pInput->PeekAllocator()->GetProperties(&upstream);
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, upstream.cbBuffer * 2);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked. Refusing here fails the connection, where
    // Transform would otherwise fail on a full sample mid-stream.
    return actual.cbBuffer < upstream.cbBuffer * 2 ? E_FAIL : S_OK;
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    const LONG n = in->GetActualDataLength() / 2;
    // Checked before anything is written: 1024 input bytes are 512 values and need 2048 bytes of
    // room.
    if (n * 4 > out->GetSize()) return E_UNEXPECTED;
    const auto* src = reinterpret_cast<const int16_t*>(from);
    auto* dst = reinterpret_cast<int32_t*>(to);
    // Puts the 16 bits in the upper half of the 32-bit value. The product always fits, as -32768 *
    // 65536 is exactly the smallest int32_t, and multiplying avoids shifting a negative number.
    for (LONG i = 0; i < n; ++i) dst[i] = static_cast<int32_t>(src[i]) * 65536;
    return out->SetActualDataLength(n * 4);
  }
  IMemAllocator* OutputAllocator() { return static_cast<CBaseOutputPin*>(GetPin(1))->Allocator(); }
  IMemAllocator* InputAllocator() { return static_cast<CBaseInputPin*>(GetPin(0))->PeekAllocator(); }
};

class DynamicSource;

// Delivers `before` samples as stereo, reconnects as mono from its own thread, delivers `after`.
class DynamicStream : public CDynamicOutputPin, public CAMThread {
 public:
  DynamicStream(DynamicSource* filter, CCritSec* lock, HRESULT* hr);
  // Accepts the stereo type offered at connection and also the mono one, which GetMediaType never
  // lists but the later reconnect proposes.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    CMediaType offered;
    GetMediaType(0, &offered);
    CMediaType mono;
    MonoType(&mono);
    return (*mt == offered || *mt == mono) ? S_OK : E_FAIL;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX wf = PcmFormat(2);
    return CreateAudioMediaType(&wf, mt, TRUE);
  }
  static void MonoType(CMediaType* mt) {
    const WAVEFORMATEX wf = PcmFormat(1);
    CreateAudioMediaType(&wf, mt, TRUE);
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, 4096);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  // The thread starts only after the base has made the pin active, because it asks for buffers at
  // once.
  HRESULT Active() override {
    HRESULT hr = CDynamicOutputPin::Active();
    if (FAILED(hr)) return hr;
    return Create() ? S_OK : E_FAIL;
  }
  // The base goes first: decommitting the allocator frees a thread blocked waiting for a buffer.
  // Close then waits without limit for the thread to end, so the reverse order could hang.
  HRESULT Inactive() override {
    HRESULT hr = CDynamicOutputPin::Inactive();
    Close();
    return hr;
  }

  int before = 5;
  int after = 7;
  // Stays E_PENDING until the thread has tried its reconnect.
  std::atomic<HRESULT> reconnectResult{E_PENDING};
  // Set as the thread begins its reconnect, so that a test can land a stop inside it.
  CAMEvent reconnecting{TRUE};

 protected:
  // Every successful StartUsingOutputPin is paired with a StopUsingOutputPin on each way out,
  // including the failed reconnect. End of stream is sent only when all before + after samples
  // have been delivered.
  DWORD ThreadProc() override {
    for (int i = 0; i < before + after; ++i) {
      // As the generators do: the reconnect comes inside the thread's own use of the pin.
      if (FAILED(StartUsingOutputPin())) return 1;
      // With before at 5, this is reached at the sixth pass, so samples 0 to 4 go out as stereo
      // and the sixth is the first in mono.
      if (i == before) {
        CMediaType mono;
        MonoType(&mono);
        reconnecting.Set();
        reconnectResult = DynamicReconnect(&mono);
        if (FAILED(reconnectResult.load())) {
          StopUsingOutputPin();
          return 1;
        }
      }
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (SUCCEEDED(hr)) {
        sample->SetActualDataLength(1024);
        hr = Deliver(sample);
        sample->Release();
      }
      StopUsingOutputPin();
      // Anything but S_OK ends the thread, including S_FALSE, with which a downstream pin declines
      // further samples.
      if (hr != S_OK) return 1;
    }
    DeliverEndOfStream();
    return 0;
  }
};

class DynamicSource : public CBaseFilter {
 public:
  explicit DynamicSource(HRESULT* hr) : CBaseFilter("dynamic source", nullptr, &lock, CLSID_TestDynamic), stream(this, &lock, hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &stream : nullptr; }
  // Joining hands the pin the graph's reconnect interface and the stop event; leaving, with a null
  // graph, takes both away again.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
    IGraphConfig* config = nullptr;
    // The reference is given back at once, so the filter does not keep the graph alive.
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config)))) config->Release();
    stream.SetConfigInfo(graph ? config : nullptr, graph ? static_cast<HANDLE>(stopping) : nullptr);
    return hr;
  }
  STDMETHODIMP Stop() override {
    // Signalled before the base stops the pin, so that a reconnect under way gives up. Otherwise
    // Inactive could wait for a thread that is itself still waiting.
    stopping.Set();
    return CBaseFilter::Stop();
  }
  STDMETHODIMP Pause() override {
    // The event is manual-reset and stays set after a stop; left so, it would cancel the next
    // run's reconnect.
    stopping.Reset();
    return CBaseFilter::Pause();
  }
  // The lock and the event are declared before the stream, so they are built before it and outlive
  // it.
  CCritSec lock;
  CAMEvent stopping{TRUE};
  DynamicStream stream;
};

// Defined here because converting the filter pointer to its base needs the complete DynamicSource.
inline DynamicStream::DynamicStream(DynamicSource* filter, CCritSec* lock, HRESULT* hr)
    : CDynamicOutputPin("dynamic stream", filter, lock, hr, u"Out"), CAMThread(hr) {}

// Records the channel count of each sample it renders.
class TypeRecordingRenderer : public CapturingRenderer {
 public:
  using CapturingRenderer::CapturingRenderer;
  // Keeps the count in force, which DoRenderSample then notes for each sample. Both take the lock,
  // under which the test also reads the list.
  HRESULT SetMediaType(const CMediaType* mt) override {
    std::lock_guard guard(lock);
    channels = reinterpret_cast<const WAVEFORMATEX*>(mt->Format())->nChannels;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample*) override {
    std::lock_guard guard(lock);
    rendered.push_back(channels);
    return S_OK;
  }
  WORD channels = 0;
  std::vector<WORD> rendered;
};

}  // namespace vs::dshow::testing
