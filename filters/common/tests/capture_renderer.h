// A renderer for the filter tests that keeps what reaches it: the bytes, the time stamps and the
// connection's format. It renders without a clock, as fast as samples come.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/wave/wave_format.h"
#include "dshow/renderer.h"

namespace filtertest {

inline constexpr CLSID CLSID_CaptureRenderer = {0x6F1C0003, 0x2211, 0x4A22, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};

// Samples arrive on the streaming thread while the test reads from its own, so the recorded fields
// are written under the lock. A test waits with WaitForSamples before it looks at them.
class CaptureRenderer final : public CBaseRenderer {
 public:
  explicit CaptureRenderer(HRESULT* hr) : CBaseRenderer(CLSID_CaptureRenderer, "capture renderer", nullptr, hr) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    // 16 bytes is the size of a PCM format block without the trailing cbSize field.
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < 16) return E_FAIL;
    return S_OK;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    std::lock_guard guard(lock);
    format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
    subtype = mt->subtype;
    return S_OK;
  }
  HRESULT OnStartStreaming() override { return SetSyncSource(nullptr); }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The -1 values remain in the record if GetTime writes nothing, which marks an unstamped
    // sample.
    REFERENCE_TIME start = -1, stop = -1;
    sample->GetTime(&start, &stop);
    {
      std::lock_guard guard(lock);
      // With keep off the data is dropped, but the sample is still counted through its times.
      if (keep) bytes.insert(bytes.end(), data, data + sample->GetActualDataLength());
      times.push_back({start, stop});
      discontinuities.push_back(sample->IsDiscontinuity() == S_OK);
    }
    // Notified after the lock is released, so that a woken waiter can take it at once.
    changed.notify_all();
    return S_OK;
  }
  // Waits until `count` samples have arrived.
  bool WaitForSamples(size_t count, int timeoutMs = 10000) {
    std::unique_lock guard(lock);
    // The predicate is checked before waiting, so samples that came earlier count. The result is
    // false on a time-out.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return times.size() >= count; });
  }
  size_t SampleCount() {
    std::lock_guard guard(lock);
    return times.size();
  }
  ALLOCATOR_PROPERTIES Allocator() {
    ALLOCATOR_PROPERTIES props{};
    // PeekAllocator adds no reference, so nothing is released here; without an allocator the
    // properties stay zero.
    if (IMemAllocator* a = m_pInputPin->PeekAllocator()) a->GetProperties(&props);
    return props;
  }

  bool keep = true;
  std::mutex lock;
  std::condition_variable changed;
  WaveFormat format;
  GUID subtype = GUID_NULL;
  std::vector<BYTE> bytes;
  // Entry i here and in discontinuities describes the same sample, whereas bytes runs all samples
  // together without boundaries.
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
  std::vector<bool> discontinuities;
};

// Holds a filter made here with one reference.
template <typename T>
struct Held {
  // A new object starts with no references, so the first is taken by hand. The destructor gives it
  // back, which deletes the filter unless a graph still holds it.
  Held() {
    HRESULT hr = S_OK;
    p = new T(&hr);
    p->NonDelegatingAddRef();
    result = hr;
  }
  ~Held() { p->NonDelegatingRelease(); }
  T* operator->() const { return p; }
  IBaseFilter* Filter() const { return static_cast<IBaseFilter*>(p); }
  T* p;
  HRESULT result;
};

}  // namespace filtertest
