// TestPushSource: a source filter with one output pin "Output" that delivers prepared samples (bytes,
// optional time stamps, sync-point flag) with one media type, then ends the stream. It can stall
// before a given sample or at the end until told to go on, and end the stream on request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/format_blocks.h"
#include "dshow/seeking.h"
#include "dshow/source.h"

namespace mediatest {

struct PushSample {
  std::vector<BYTE> bytes;
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool syncPoint = true;
  // Waited before the sample is delivered.
  DWORD delayMs = 0;
};

class TestPushSource;

class TestPushPin : public CSourceStream, public CSourceSeeking {
 public:
  TestPushPin(TestPushSource* filter, HRESULT* result);
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  HRESULT GetMediaType(CMediaType* mt) override;
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  HRESULT OnThreadCreate() override;
  HRESULT DoBufferProcessingLoop() override;
  HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
  HRESULT ChangeStart() override { return S_OK; }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  friend class TestPushSource;
  // Waits `ms` (INFINITE: until `until` holds) while answering the worker's requests; false when a
  // stop came.
  template <class Until>
  bool Hold(DWORD ms, Until until);

  TestPushSource* owner_;
  CCritSec seekLock_;
};

class TestPushSource : public CSource {
 public:
  static vs::com::ComPtr<TestPushSource> Create(const AM_MEDIA_TYPE& type);
  IBaseFilter* Filter() { return this; }
  IPin* Pin() { return pin_; }

  // Before the graph runs.
  void SetMediaType(const AM_MEDIA_TYPE& type);
  void Add(PushSample sample);
  // `bytes` in samples of `chunk` bytes (the last may be shorter), untimed sync points.
  void AddChunks(const std::vector<BYTE>& bytes, size_t chunk);
  // Frames of `frameBytes` each, stamped start + n x duration to the next one, all sync points.
  void AddFrames(const std::vector<BYTE>& bytes, size_t frameBytes, REFERENCE_TIME duration,
                 REFERENCE_TIME start = 0);
  // Delivers the samples `times` over, each round's stamps `period` later than the last's.
  void SetRepeat(size_t times, REFERENCE_TIME period) {
    repeat_ = times;
    period_ = period;
  }
  // The buffers the source asks its allocator for, at least (4 unless set).
  void SetBufferCount(LONG count) { bufferCount_ = count; }
  // Whether the last sample is followed by the end of the stream (the default) or by a stall.
  void SetEndOfStream(bool end) { endAtLast_ = end; }
  // The duration that the pin's IMediaSeeking reports; without one the pin offers no IMediaSeeking.
  void SetSeekingDuration(REFERENCE_TIME duration);

  // While it runs.
  // Holds before the sample of `index` until Resume; SIZE_MAX holds nothing.
  void StallAt(size_t index);
  void Resume();
  // Delivers the end of the stream at once, whatever is left.
  void EndNow();
  size_t Delivered() const { return delivered_; }
  bool Ended() const { return ended_; }
  // The first refusal of Deliver (S_OK while none).
  HRESULT DeliverResult() const { return deliverResult_; }
  // Waits until `count` samples are delivered or the stream ended.
  bool WaitDelivered(size_t count, DWORD timeoutMs);

 private:
  friend class TestPushPin;
  explicit TestPushSource(HRESULT* result);

  TestPushPin* pin_ = nullptr;
  CMediaType type_;
  std::vector<PushSample> samples_;
  bool endAtLast_ = true;
  size_t repeat_ = 1;
  LONG bufferCount_ = 4;
  REFERENCE_TIME period_ = 0;
  bool seeking_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<size_t> stallAt_{SIZE_MAX};
  std::atomic<bool> endNow_{false};
  std::atomic<size_t> next_{0};
  std::atomic<size_t> delivered_{0};
  std::atomic<bool> ended_{false};
  std::atomic<HRESULT> deliverResult_{S_OK};
};

// The bytes of a file; empty when it cannot be read.
std::vector<BYTE> ReadBytes(const std::string& path);
// Media types of common inputs.
CMediaType PcmType(DWORD rate, WORD channels, WORD bits);
// Video of `subtype` with a VIDEOINFOHEADER (FORMAT_VideoInfo).
CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime, DWORD bitRate = 0);
// A type with only a major type and subtype and no format block.
CMediaType BareType(const GUID& major, const GUID& subtype);

}  // namespace mediatest
