// The sample queue on its own with real allocator samples, and in a graph: the push source feeds a
// sink whose owner-bound pin queues what arrives.
#include <gtest/gtest.h>

#include <thread>

#include "dshow/allocator.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/media_sample_queue.h"
#include "filters/media_common/owner_input_pin.h"
#include "filters/media_common/tests/test_push_source.h"
#include "kernel/waits.h"

namespace {

using filtertest::Graph;
using mediatest::PushSample;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// Samples of a committed memory allocator.
class Samples {
 public:
  // SetProperties comes before Commit, as a committed allocator refuses new properties. There are
  // eight buffers of 256 bytes: GetBuffer blocks while eight samples are held, and the text given
  // to Make must fit in 256 bytes.
  Samples() {
    EXPECT_EQ(CreateMemoryAllocator(allocator_.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES want{8, 256, 1, 0}, got{};
    EXPECT_EQ(allocator_->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(allocator_->Commit(), S_OK);
  }
  ~Samples() { allocator_->Decommit(); }
  ComPtr<IMediaSample> Make(const std::string& bytes, bool sync) {
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator_->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::copy(bytes.begin(), bytes.end(), data);
    sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    sample->SetSyncPoint(sync);
    return sample;
  }

 private:
  ComPtr<IMemAllocator> allocator_;
};

// Starts at readPosition, so it shows what Consume has left. It is meant for entries with data;
// Drain, which can meet the end marker, asks IsEndOfStream first.
std::string Payload(const QueuedSample* entry) {
  return std::string(reinterpret_cast<const char*>(entry->readPosition), entry->remaining);
}

TEST(MediaSampleQueueTest, CopiesSkipsEmptyAndMarksTheEnd) {
  Samples samples;
  MediaSampleQueue queue;
  ComPtr<IMediaSample> first = samples.Make("abcde", true);
  ASSERT_EQ(queue.Push(first.Get()), S_OK);
  // The copy is independent of the sample's buffer.
  BYTE* buffer = nullptr;
  first->GetPointer(&buffer);
  buffer[0] = 'X';
  // A length of 0 gives S_OK but adds nothing, so the count stays 1.
  EXPECT_EQ(queue.Push(samples.Make("", true).Get()), S_OK);
  EXPECT_EQ(queue.Count(), 1);
  ASSERT_EQ(queue.Push(samples.Make("fg", false).Get()), S_OK);
  ASSERT_EQ(queue.Push(nullptr), S_OK);
  EXPECT_EQ(queue.Count(), 3);

  QueuedSample* entry = queue.Front();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Payload(entry), "abcde");
  EXPECT_EQ(entry->size, 5u);
  EXPECT_TRUE(entry->syncPoint);
  // Moves readPosition from 'a' to 'c' and lowers remaining from 5 to 3, while size keeps the full
  // length.
  entry->Consume(2);
  EXPECT_EQ(Payload(entry), "cde");
  EXPECT_EQ(entry->size, 5u);
  queue.Pop();
  EXPECT_EQ(WaitForSingleObject(queue.RemovedEvent(), 0), WAIT_OBJECT_0);
  EXPECT_NE(WaitForSingleObject(queue.RemovedEvent(), 0), WAIT_OBJECT_0);  // auto-reset
  EXPECT_EQ(Payload(queue.Front()), "fg");
  EXPECT_FALSE(queue.Front()->syncPoint);
  queue.Pop();
  ASSERT_TRUE(queue.Front()->IsEndOfStream());
  EXPECT_EQ(queue.Front()->data, nullptr);
  queue.Pop();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Front(), nullptr);
  // Two pops have set the event since the last wait, but an auto-reset event holds a single
  // signal, so this one wait clears it.
  EXPECT_EQ(WaitForSingleObject(queue.RemovedEvent(), 0), WAIT_OBJECT_0);
}

HGLOBAL NoMemory(UINT, SIZE_T) { return nullptr; }

TEST(MediaSampleQueueTest, AllocationFailureLeavesTheQueueAsItWas) {
  Samples samples;
  MediaSampleQueue queue(&NoMemory);
  // The end marker needs no block.
  ASSERT_EQ(queue.Push(nullptr), S_OK);
  // The block fails before Push takes the lock or touches the list, so the marker pushed earlier
  // is still the one entry.
  EXPECT_EQ(queue.Push(samples.Make("abc", true).Get()), E_OUTOFMEMORY);
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_TRUE(queue.Front()->IsEndOfStream());
}

TEST(MediaSampleQueueTest, ProducersAgainstOneConsumer) {
  MediaSampleQueue queue;
  constexpr int kProducers = 3, kEach = 400;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      // Each thread has its own allocator, and the temporary sample goes back to it after its
      // Push, so just one of the eight buffers is in use at a time.
      Samples samples;
      for (int n = 0; n < kEach; ++n) {
        ASSERT_EQ(queue.Push(samples.Make(std::to_string(p) + ":" + std::to_string(n), true).Get()), S_OK);
      }
    });
  }
  int next[kProducers] = {};
  int taken = 0;
  // Counts what it has taken, because an empty queue may only mean that the producers are behind.
  while (taken < kProducers * kEach) {
    QueuedSample* entry = queue.Front();
    if (!entry) {
      std::this_thread::yield();
      continue;
    }
    // Copied before Pop, which frees the entry. For "2:17", p is 2 and substr(2) is "17"; this
    // parsing needs one-digit producer numbers.
    const std::string text = Payload(entry);
    const int p = text[0] - '0';
    // Each producer's samples keep their order.
    EXPECT_EQ(text.substr(2), std::to_string(next[p]++));
    queue.Pop();
    ++taken;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(queue.Count(), 0);
}

// A sink whose one input pin queues every sample and the end of the stream, and keeps the times.
class QueueSink;
class QueueSinkPin : public OwnerInputPin<QueueSink> {
 public:
  QueueSinkPin(QueueSink* owner, HRESULT* result) : OwnerInputPin(u"Input", owner, result) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt->Type() == MEDIATYPE_Video ? S_OK : E_FAIL; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
};

class QueueSink : public CBaseFilter {
 public:
  explicit QueueSink(HRESULT* result) : CBaseFilter("queue sink", nullptr, &lock_, GUID_NULL), pin_(this, result) {}
  CCritSec* FilterLock() { return &lock_; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  MediaSampleQueue queue;
  // Manual-reset: it stays set after a wait, until RunToEnd resets it.
  CAMEvent ended{TRUE};
  std::mutex timesLock;
  std::vector<REFERENCE_TIME> starts;

 private:
  // Declared before pin_, so it is built before the pin that shares it through FilterLock() and is
  // destroyed after it.
  CCritSec lock_;
  QueueSinkPin pin_;
};

HRESULT QueueSinkPin::Receive(IMediaSample* sample) {
  // The base class checks first whether the pin can take the sample. Any result but S_OK goes back
  // to the source, and nothing is recorded.
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  // A sample without times leaves start at -1, which the tests expect in `starts`.
  REFERENCE_TIME start = -1, stop = -1;
  sample->GetTime(&start, &stop);
  {
    std::lock_guard lock(m_pOwner->timesLock);
    m_pOwner->starts.push_back(start);
  }
  return m_pOwner->queue.Push(sample);
}

HRESULT QueueSinkPin::EndOfStream() {
  // The marker is queued before the event is set, so whoever wakes on `ended` finds the whole
  // stream in the queue.
  const HRESULT hr = m_pOwner->queue.Push(nullptr);
  m_pOwner->ended.Set();
  return hr;
}

class PushSourceGraphTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    HRESULT hr = S_OK;
    sink = new QueueSink(&hr);
    ASSERT_EQ(hr, S_OK);
    source = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_dvsd, 720, 480, 333667));
    graph = std::make_unique<Graph>();
  }
  void TearDown() override {
    // The graph goes before the filters it joins, and all three go before the base fixture is torn
    // down.
    graph.reset();
    source = nullptr;
    sink = nullptr;
    FilterTest::TearDown();
  }
  // Runs until the sink has the end of the stream, then stops.
  bool RunToEnd() {
    // Reset before Run, since the worker could reach the end before a later reset and its signal
    // would be lost.
    sink->ended.Reset();
    if (graph->control->Run() != S_OK) return false;
    const bool ended = sink->ended.Wait(5000);
    // Also reached after a timeout, so a stalled stream does not keep running into the next step
    // of the test.
    graph->control->Stop();
    return ended;
  }
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    // Acts as the queue's one consumer and reads on past an end marker until nothing is left. A
    // "*" after the text stands for a sync point; the text is built before Pop frees the entry.
    while (QueuedSample* entry = sink->queue.Front()) {
      out.push_back(entry->IsEndOfStream() ? "EOS" : Payload(entry) + (entry->syncPoint ? "*" : ""));
      sink->queue.Pop();
    }
    return out;
  }

  ComPtr<TestPushSource> source;
  ComPtr<QueueSink> sink;
  std::unique_ptr<Graph> graph;
};

TEST_F(PushSourceGraphTest, DeliversChunksFramesAndTheEnd) {
  // Five bytes in chunks of 2 give "ab", "cd" and "e". Four bytes in frames of 2 give "xy" at 1000
  // and "zw" at 1000 + 400000 = 401000.
  source->AddChunks({'a', 'b', 'c', 'd', 'e'}, 2);
  source->AddFrames({'x', 'y', 'z', 'w'}, 2, 400000, 1000);
  PushSample unsynced;
  unsynced.bytes = {'q'};
  unsynced.syncPoint = false;
  source->Add(unsynced);
  ASSERT_EQ(graph->Chain({source->Filter(), sink.Get()}), S_OK);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Drain(), (std::vector<std::string>{"ab*", "cd*", "e*", "xy*", "zw*", "q", "EOS"}));
  // Six starts against seven queue entries: the end of the stream does not pass through Receive.
  EXPECT_EQ(sink->starts, (std::vector<REFERENCE_TIME>{-1, -1, -1, 1000, 401000, -1}));
  EXPECT_EQ(source->Delivered(), 6u);
  EXPECT_TRUE(source->Ended());
  // Without a duration the pin offers no seeking; with one it does.
  ComPtr<IMediaSeeking> seeking;
  EXPECT_EQ(source->Pin()->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
  source->SetSeekingDuration(12345);
  ASSERT_EQ(source->Pin()->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf()), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 12345);
}

TEST_F(PushSourceGraphTest, StallsResumesAndEndsOnRequest) {
  source->AddChunks({'1', '2', '3', '4'}, 1);
  // Indexes count from 0, so samples 0 and 1 go out and the worker holds before the third.
  source->StallAt(2);
  source->SetEndOfStream(false);
  ASSERT_EQ(graph->Chain({source->Filter(), sink.Get()}), S_OK);
  ASSERT_EQ(graph->control->Run(), S_OK);
  ASSERT_TRUE(source->WaitDelivered(2, 5000));
  // Gives the worker time to overrun the stall, so that the count of 2 below means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(source->Delivered(), 2u);
  source->Resume();
  ASSERT_TRUE(source->WaitDelivered(4, 5000));
  // Stalled at the end: no end of stream until asked.
  EXPECT_FALSE(sink->ended.Wait(100));
  EXPECT_FALSE(source->Ended());
  source->EndNow();
  EXPECT_TRUE(sink->ended.Wait(5000));
  graph->control->Stop();
  EXPECT_EQ(Drain(), (std::vector<std::string>{"1*", "2*", "3*", "4*", "EOS"}));
}

TEST_F(PushSourceGraphTest, StopWhileStalledEndsTheWorker) {
  source->AddChunks({'1', '2'}, 1);
  source->StallAt(1);
  ASSERT_EQ(graph->Chain({source->Filter(), sink.Get()}), S_OK);
  ASSERT_EQ(graph->control->Run(), S_OK);
  ASSERT_TRUE(source->WaitDelivered(1, 5000));
  // The held worker must notice the stop command by itself. It leaves without an end of stream, so
  // the queue has "1*" and no marker.
  EXPECT_EQ(graph->control->Stop(), S_OK);
  EXPECT_EQ(Drain(), (std::vector<std::string>{"1*"}));
  // A new start delivers from the first sample.
  source->Resume();
  // The stall setting outlives a stop, so without the Resume above this run would hold at index 1
  // again and time out.
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Drain(), (std::vector<std::string>{"1*", "2*", "EOS"}));
}

}  // namespace
