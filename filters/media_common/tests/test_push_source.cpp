/*
 * Plays a prepared list of samples from a worker thread, so that tests can drive a graph with
 * known input. The test fills the list before connecting, because the buffer size is taken from
 * the largest sample at that time. Each start resets the progress, and the loop then delivers
 * sample after sample, holding where the test asked for a stall. Worker and test share the
 * progress through one mutex and a condition variable, which also lets the test wait for a number
 * of deliveries.
 */
#include "filters/media_common/tests/test_push_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mediatest {
namespace {
// {7C1D5A20-3B8E-4F61-9A0C-5E2D81B4F7A3}
constexpr GUID CLSID_TestPushSource = {0x7C1D5A20, 0x3B8E, 0x4F61, {0x9A, 0x0C, 0x5E, 0x2D, 0x81, 0xB4, 0xF7, 0xA3}};
}  // namespace

TestPushPin::TestPushPin(TestPushSource* filter, HRESULT* result)
    : CSourceStream("test push pin", result, filter, u"Output"),
      CSourceSeeking("test push seeking", static_cast<IPin*>(this), result, &seekLock_),
      owner_(filter) {}

// Seeking is offered only after SetSeekingDuration. Until then the request is refused here and the
// output pointer cleared, as COM asks of a failed query.
HRESULT TestPushPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking) {
    if (!owner_->seeking_) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return CSourceSeeking::NonDelegatingQueryInterface(riid, object);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

HRESULT TestPushPin::GetMediaType(CMediaType* mt) {
  if (!mt) return E_POINTER;
  return mt->Set(owner_->type_);
}

HRESULT TestPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Starts at 1, so that an empty list or one of empty samples still asks for a usable buffer.
  LONG largest = 1;
  for (const PushSample& s : owner_->samples_) largest = std::max(largest, static_cast<LONG>(s.bytes.size()));
  request->cBuffers = std::max<LONG>(request->cBuffers, owner_->bufferCount_);
  request->cbBuffer = std::max(request->cbBuffer, largest);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked, so the granted size is what counts.
  return actual.cbBuffer < largest ? E_FAIL : S_OK;
}

HRESULT TestPushPin::OnThreadCreate() {
  // Every start from stopped delivers from the first sample again.
  owner_->next_ = 0;
  // stallAt_ and endNow_ are left alone here, so a stall or a requested end carries over to the
  // next start.
  owner_->delivered_ = 0;
  owner_->ended_ = false;
  owner_->deliverResult_ = S_OK;
  return S_OK;
}

// Waits until `until` holds or `ms` have passed, and returns true; returns false when a command
// other than run or pause arrives. With INFINITE the deadline is never looked at. Commands are
// checked first, so even a wait that is already satisfied serves a pending one.
template <class Until>
bool TestPushPin::Hold(DWORD ms, Until until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  std::unique_lock lock(owner_->mutex_);
  for (;;) {
    lock.unlock();
    Command command;
    if (CheckRequest(&command)) {
      // Left unanswered on purpose: the request stays pending, and the base class's thread
      // procedure picks it up and replies once the loop has returned.
      if (command != CMD_RUN && command != CMD_PAUSE) return false;
      Reply(S_OK);
    }
    lock.lock();
    if (until()) return true;
    if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return true;
    // A command does not signal changed_, so the short wait is what gets a stop noticed within
    // about 5 ms.
    owner_->changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

HRESULT TestPushPin::DoBufferProcessingLoop() {
  TestPushSource& s = *owner_;
  const auto finish = [&] {
    // Sent without the mutex, as the call runs downstream code. ended_ follows it, so a waiter
    // that sees the flag knows the sink has had the end of the stream.
    DeliverEndOfStream();
    std::lock_guard lock(s.mutex_);
    s.ended_ = true;
    s.changed_.notify_all();
    return S_OK;
  };
  while (!s.ended_) {
    const size_t index = s.next_;
    if (!Hold(INFINITE, [&] { return s.endNow_ || s.stallAt_ != index; })) return S_FALSE;
    if (s.endNow_) return finish();
    const size_t count = s.samples_.size();
    // An empty list also lands here, which keeps the division and modulo by count below from
    // meeting a zero.
    if (index >= count * s.repeat_) {
      if (s.endAtLast_) return finish();
      if (!Hold(INFINITE, [&] { return s.endNow_.load(); })) return S_FALSE;
      // Back to the top, where endNow_ now leads to finish().
      continue;
    }
    // The index runs on through the repeats: with 3 samples, index 4 is sample 1 of the second
    // pass, its times shifted by one period.
    const PushSample& item = s.samples_[index % count];
    const REFERENCE_TIME shift = static_cast<REFERENCE_TIME>(index / count) * s.period_;
    // A condition that stays false turns Hold into a sleep that a stop can interrupt.
    if (item.delayMs && !Hold(item.delayMs, [] { return false; })) return S_FALSE;
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
      // Decommitted: a stop is on its way.
      if (!Hold(1, [] { return false; })) return S_FALSE;
      // next_ has not moved, so the same sample is tried again.
      continue;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (item.bytes.size() > static_cast<size_t>(sample->GetSize())) {
      // Buffers are sized by the samples added before the connection.
      sample->Release();
      std::lock_guard lock(s.mutex_);
      s.deliverResult_ = E_OUTOFMEMORY;
      s.changed_.notify_all();
      return S_OK;
    }
    if (!item.bytes.empty()) std::memcpy(data, item.bytes.data(), item.bytes.size());
    sample->SetActualDataLength(static_cast<LONG>(item.bytes.size()));
    if (item.timed) {
      REFERENCE_TIME start = item.start + shift, stop = item.stop + shift;
      sample->SetTime(&start, &stop);
    } else {
      // Buffers are reused, so times left from an earlier sample must be cleared.
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(item.syncPoint);
    sample->SetDiscontinuity(index == 0);
    // Called without the mutex: downstream may block here while the test thread changes the stall
    // or waits for deliveries.
    const HRESULT hr = Deliver(sample);
    sample->Release();
    std::lock_guard lock(s.mutex_);
    s.next_ = index + 1;
    if (hr != S_OK) {
      // Downstream refuses: deliver nothing more until the next start.
      s.deliverResult_ = hr;
      s.changed_.notify_all();
      return S_OK;
    }
    ++s.delivered_;
    s.changed_.notify_all();
  }
  return S_OK;
}

TestPushSource::TestPushSource(HRESULT* result) : CSource("test push source", nullptr, CLSID_TestPushSource, result) {
  // The CSourceStream constructor adds the pin to this filter, and CSource deletes its pins, so
  // nothing here does.
  pin_ = new TestPushPin(this, result);
}

vs::com::ComPtr<TestPushSource> TestPushSource::Create(const AM_MEDIA_TYPE& type) {
  HRESULT hr = S_OK;
  vs::com::ComPtr<TestPushSource> source(new TestPushSource(&hr));
  source->SetMediaType(type);
  return source;
}

void TestPushSource::SetMediaType(const AM_MEDIA_TYPE& type) { type_.Set(type); }

void TestPushSource::Add(PushSample sample) { samples_.push_back(std::move(sample)); }

// The last chunk takes what is left: 10 bytes in chunks of 4 give 4, 4 and 2. `chunk` must not be
// 0, or the loop would not advance.
void TestPushSource::AddChunks(const std::vector<BYTE>& bytes, size_t chunk) {
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    PushSample s;
    s.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                   bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), at + chunk)));
    Add(std::move(s));
  }
}

// Takes whole frames only: 10 bytes in frames of 4 give two, and the last 2 bytes are dropped.
// Each frame stops where the next one starts.
void TestPushSource::AddFrames(const std::vector<BYTE>& bytes, size_t frameBytes, REFERENCE_TIME duration,
                               REFERENCE_TIME start) {
  REFERENCE_TIME t = start;
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes, t += duration) {
    PushSample s;
    s.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + frameBytes));
    s.timed = true;
    s.start = t;
    s.stop = t + duration;
    Add(std::move(s));
  }
}

void TestPushSource::SetSeekingDuration(REFERENCE_TIME duration) {
  seeking_ = true;
  CAutoLock lock(&pin_->seekLock_);
  // The stop position moves along with the duration, so the seekable range ends where the stream
  // is said to end.
  pin_->m_rtDuration = duration;
  pin_->m_rtStop = duration;
}

void TestPushSource::StallAt(size_t index) {
  std::lock_guard lock(mutex_);
  stallAt_ = index;
  changed_.notify_all();
}

// No run reaches this index, so the stall is lifted.
void TestPushSource::Resume() { StallAt(SIZE_MAX); }

void TestPushSource::EndNow() {
  std::lock_guard lock(mutex_);
  endNow_ = true;
  changed_.notify_all();
}

// An end or a refused delivery also wakes the wait, so a count that can no longer be reached fails
// at once and not after the whole timeout.
bool TestPushSource::WaitDelivered(size_t count, DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return delivered_ >= count || ended_ || deliverResult_ != S_OK; }) &&
         delivered_ >= count;
}

// A file that cannot be opened gives an empty vector.
std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CMediaType PcmType(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  // 44100 Hz, 2 channels and 16 bits give blocks of 4 bytes and 176400 bytes a second; the rate
  // below needs the block size first.
  format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  CMediaType mt;
  CreateAudioMediaType(&format, &mt, TRUE);
  return mt;
}

CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime, DWORD bitRate) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.dwBitRate = bitRate;
  info.AvgTimePerFrame = frameTime;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Subtypes made from a FOURCC carry the code in Data1, which is the value biCompression takes.
  info.bmiHeader.biCompression = subtype.Data1;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  return mt;
}

// Sets no format type and no format block, for tests that need just the two GUIDs.
CMediaType BareType(const GUID& major, const GUID& subtype) {
  CMediaType mt(&major);
  mt.SetSubtype(&subtype);
  return mt;
}

}  // namespace mediatest
