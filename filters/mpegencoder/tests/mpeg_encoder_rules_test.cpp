// How the filter drives the encoder library, against a library that records and scripts: the
// records of the open, the drift rule of the video stamps, the audio held and retried, the
// back-pressure of a full ring, the frame limit, the first-audio rule and the output pin's samples.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "dshow/renderer.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/mpegencoder/mpeg_encoder_settings.h"
#include "filters/mpegencoder/tests/fake_encoder_library.h"
#include "filters/mpegencoder/tests/mpeg_encoder_test_support.h"

namespace mpegenctest {
namespace {

using P = MpegEncoderParams;
using F = EncoderOpenParams;
using mediatest::PushSample;

constexpr LONG kWidth = 48;
constexpr LONG kHeight = 16;
constexpr size_t kFrame = kWidth * kHeight * 3 / 2;
constexpr REFERENCE_TIME kNtscFrame = 333667;
constexpr REFERENCE_TIME kUntimed = LLONG_MIN;

PushSample Frame(BYTE id, REFERENCE_TIME start, REFERENCE_TIME duration = kNtscFrame) {
  PushSample s;
  s.bytes.assign(kFrame, 0x80);
  s.bytes[0] = id;
  s.timed = start != kUntimed;
  s.start = s.timed ? start : 0;
  s.stop = s.start + duration;
  return s;
}

// 100 ms of 44.1 kHz stereo whose first four bytes are `id`.
PushSample Pcm(uint32_t id, REFERENCE_TIME start) {
  PushSample s;
  s.bytes.assign(17640, 0);
  std::memcpy(s.bytes.data(), &id, 4);
  s.timed = start != kUntimed;
  s.start = s.timed ? start : 0;
  s.stop = s.start + UNITS / 10;
  return s;
}

class MpegEncoderRulesTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    g.reset();
    fake.reset();
    FilterTest::TearDown();
  }
  // A new library and a new encoder over it.
  void Fresh() {
    g.reset();
    fake.reset();
    fake = std::make_unique<FakeEncoderLibrary>();
    g = std::make_unique<EncoderGraph>(FakeEncoderLibrary::Table());
  }
  // The sources; their samples are added before Wire connects them (the source sizes its
  // buffers by them).
  void AddVideo() { g->video = TestPushSource::Create(VideoType(kI420, kWidth, kHeight, kNtscFrame)); }
  void AddAudio() { g->audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16)); }
  void Wire() {
    if (g->video) g->ConnectVideo();
    if (g->audio) g->ConnectAudio();
  }
  // The video calls as "<first byte><N|R>", the end marker as "E".
  std::string VideoLog() {
    std::string log;
    for (const auto& c : fake->VideoCalls()) {
      if (!log.empty()) log += ' ';
      log += c.frame ? std::to_string(c.first) + (c.repeat ? "R" : "N") : "E";
    }
    return log;
  }

  std::unique_ptr<FakeEncoderLibrary> fake;
  std::unique_ptr<EncoderGraph> g;
};

struct DriftCase {
  const char* name;
  std::vector<REFERENCE_TIME> starts;
  const char* calls;
};

// At 29.97 fps, a frame whose stamp is more than two frames ahead of the frames made is encoded
// twice, one more than two behind is skipped.
TEST_F(MpegEncoderRulesTest, RepeatAndSkipByTheStamps) {
  const DriftCase cases[] = {
      {"one second apart", {0, UNITS, 2 * UNITS}, "0N 1R 2R E"},
      {"one frame apart", {0, kNtscFrame, 2 * kNtscFrame, 3 * kNtscFrame, 4 * kNtscFrame}, "0N 1N 2N 3N 4N E"},
      {"a burst of one stamp", {0, 0, 0, 0, 0}, "0N 1N 2N E"},
      {"negative first stamp", {-5 * UNITS, 0, kNtscFrame}, "0N 1N 2N E"},
      {"going backwards", {0, kNtscFrame, 2 * kNtscFrame, -10 * UNITS, UNITS / 10}, "0N 1N 2N 4N E"},
      {"a gap of an hour", {0, 3600 * UNITS, 3600 * UNITS + kNtscFrame}, "0N 1R 2R E"},
      {"untimed", {kUntimed, kUntimed, kUntimed}, "0N 1N 2N E"},
  };
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    AddVideo();
    for (size_t i = 0; i < c.starts.size(); ++i) g->video->Add(Frame(static_cast<BYTE>(i), c.starts[i]));
    Wire();
    ASSERT_EQ(g->Run(), EC_COMPLETE);
    EXPECT_EQ(VideoLog(), c.calls);
    EXPECT_EQ(fake->Closes(), 1);
  }
}

// A buffer the library refuses is held and given again after the next video frame, not before.
TEST_F(MpegEncoderRulesTest, RefusedAudioIsHeldAndRetriedAfterVideo) {
  AddVideo();
  AddAudio();
  std::atomic<int> refusals{1};
  fake->audioAnswer = [&](uint32_t) { return refusals-- > 0 ? kEncoderAudioNotNow : 0; };
  g->video->Add(Frame(0, 0));
  g->video->StallAt(0);
  g->audio->Add(Pcm(11, 0));
  Wire();
  ASSERT_TRUE(SUCCEEDED(g->graph->control->Run()));
  ASSERT_TRUE(fake->WaitAudioCalls(1));
  ASSERT_TRUE(g->audio->WaitDelivered(1, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fake->AudioCalls().size(), 1u);
  EXPECT_TRUE(fake->VideoCalls().empty());
  g->video->Resume();
  LONG code = 0;
  ASSERT_EQ(g->graph->events->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  const auto calls = fake->AudioCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].result, kEncoderAudioNotNow);
  EXPECT_EQ(calls[1].id, 11u);
  EXPECT_EQ(calls[1].result, 0);
  EXPECT_EQ(VideoLog(), "0N E");
}

// With the ring full the audio input waits, losing nothing, until the video drains it.
TEST_F(MpegEncoderRulesTest, FullRingHoldsTheAudioBack) {
  AddVideo();
  AddAudio();
  std::atomic<bool> open{false};
  fake->audioAnswer = [&](uint32_t) { return open ? 0 : kEncoderAudioNotNow; };
  for (BYTE i = 0; i < 10; ++i) g->video->Add(Frame(i, i * kNtscFrame));
  g->video->StallAt(0);
  constexpr uint32_t kBuffers = 600;
  for (uint32_t i = 0; i < kBuffers; ++i) g->audio->Add(Pcm(i, i * (UNITS / 10)));
  // Enough buffers upstream for the ring to fill before the source runs out.
  g->audio->SetBufferCount(kBuffers + 4);
  Wire();
  ASSERT_TRUE(SUCCEEDED(g->graph->control->Run()));
  ASSERT_TRUE(fake->WaitAudioCalls(MpegEncoderFilter::kRingCapacity));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fake->AudioCalls().size(), static_cast<size_t>(MpegEncoderFilter::kRingCapacity));
  EXPECT_LE(g->audio->Delivered(), static_cast<size_t>(MpegEncoderFilter::kRingCapacity) + 1);
  open = true;
  g->video->Resume();
  LONG code = 0;
  ASSERT_EQ(g->graph->events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  const auto taken = fake->AudioTaken();
  ASSERT_EQ(taken.size(), kBuffers);
  for (uint32_t i = 0; i < kBuffers; ++i) ASSERT_EQ(taken[i], i);
}

// The frame limit: the library hears of no limit; the filter ends the video after the limit and
// the audio at the first buffer that stops later than the last frame.
TEST_F(MpegEncoderRulesTest, FrameLimits) {
  for (int limit : {0, 100}) {
    SCOPED_TRACE(limit);
    Fresh();
    AddVideo();
    AddAudio();
    g->SetParam(P::kFrameLimit, limit);
    for (int i = 0; i < 200; ++i) g->video->Add(Frame(static_cast<BYTE>(i), i * kNtscFrame));
    for (uint32_t i = 0; i < 100; ++i) g->audio->Add(Pcm(i, i * (UNITS / 10)));
    g->audio->StallAt(0);
    Wire();
    ASSERT_TRUE(SUCCEEDED(g->graph->control->Run()));
    // The frames up to the limit, and the end marker, before the audio goes on.
    ASSERT_TRUE(fake->WaitVideoCalls(static_cast<size_t>(limit) + 2));
    g->audio->Resume();
    LONG code = 0;
    ASSERT_EQ(g->graph->events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(fake->params.field[F::kFrameLimit], limit > 0 ? limit : 0x7FFFFFFF);
    const auto video = fake->VideoCalls();
    ASSERT_EQ(video.size(), static_cast<size_t>(limit) + 2);
    EXPECT_FALSE(video.back().frame);
    // The last frame stops at (limit + 1) frames; the first buffer stopping later ends the audio.
    const REFERENCE_TIME end = (limit + 1) * kNtscFrame;
    const size_t buffers = static_cast<size_t>(end / (UNITS / 10)) + 1;
    EXPECT_EQ(fake->AudioTaken().size(), std::max<size_t>(buffers, 1));
    EXPECT_EQ(fake->Closes(), 1);
  }
}

// The first audio buffer of a run is dropped when it has no stamp or a negative one; later
// untimed buffers are encoded; and each run of each filter starts afresh.
TEST_F(MpegEncoderRulesTest, FirstAudioRule) {
  struct Case {
    std::vector<REFERENCE_TIME> starts;
    std::vector<uint32_t> taken;
  };
  const Case cases[] = {
      {{kUntimed, kUntimed, kUntimed}, {2, 3}},
      {{-UNITS, 0, kUntimed}, {2, 3}},
      {{0, kUntimed}, {1, 2}},
      {{kUntimed, kUntimed, kUntimed}, {2, 3}},  // a second filter of the process: fresh again
  };
  for (const Case& c : cases) {
    Fresh();
    AddAudio();
    for (size_t i = 0; i < c.starts.size(); ++i) g->audio->Add(Pcm(static_cast<uint32_t>(i + 1), c.starts[i]));
    Wire();
    ASSERT_EQ(g->Run(), EC_COMPLETE);
    EXPECT_EQ(fake->AudioTaken(), c.taken);
  }
  // The same filter run again.
  ASSERT_EQ(g->Run(), EC_COMPLETE);
  EXPECT_EQ(fake->AudioTaken(), (std::vector<uint32_t>{2, 3, 2, 3}));
}

// A library failure becomes the HRESULT of its system error, returned and sent as EC_ERRORABORT.
TEST_F(MpegEncoderRulesTest, LibraryErrorAbortsTheRun) {
  AddVideo();
  fake->videoResult = -1;
  fake->videoError = ERROR_DISK_FULL;
  g->video->Add(Frame(0, 0));
  g->video->Add(Frame(1, kNtscFrame));
  Wire();
  ASSERT_EQ(g->Run(), EC_ERRORABORT);
  LONG_PTR hr = 0;
  EXPECT_TRUE(g->graph->FindEvent(EC_ERRORABORT, &hr));
  EXPECT_EQ(static_cast<HRESULT>(hr), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(g->video->DeliverResult(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

// A sample shorter than the picture is refused before the library could read past it.
TEST_F(MpegEncoderRulesTest, ShortFrameIsRefused) {
  AddVideo();
  PushSample shortFrame = Frame(0, 0);
  shortFrame.bytes.resize(kFrame - 1);
  g->video->Add(shortFrame);
  Wire();
  ASSERT_TRUE(SUCCEEDED(g->graph->control->Run()));
  for (int i = 0; i < 200 && g->video->DeliverResult() == S_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(g->video->DeliverResult(), E_INVALIDARG);
  EXPECT_EQ(VideoLog(), "");
}

// The records of the open: the library's defaults for each MPEG type, and the output by what is
// connected.
TEST_F(MpegEncoderRulesTest, OpenRecords) {
  struct Defaults {
    int32_t type;
    int32_t bitRate, maximum, f19, f20, f21;
  };
  const Defaults defaults[] = {
      {-1, 4000000, 8000000, 4000000, 6000000, 4000000},
      {1, 1677721, 1856000, 1000000, 1500000, 1000000},
      {3, 4000000, 8000000, 4000000, 6000000, 4000000},
      {5, 1150000, 1856000, 1000000, 1500000, 1000000},
  };
  for (const Defaults& d : defaults) {
    MpegEncoderParams p{};
    std::fill(std::begin(p.value), std::end(p.value), -1);
    p.value[P::kMpegType] = d.type;
    EncoderOpenParams f{};
    FillEncoderOpenParams(p, true, &f);
    const int32_t expected[F::kCount] = {12, 3, d.type < 0 ? 0 : d.type, 4, d.bitRate, 20, 4, 8, 2, 2, 0, 1, 5, 44100,
                                         3,  1, 1, 3, d.maximum, d.f19, d.f20, d.f21, 0x7FFFFFFF, 0, 32, 32, 16, 16,
                                         0,  1, 4};
    for (int i = 0; i < F::kCount; ++i) EXPECT_EQ(f.field[i], expected[i]) << d.type << " field " << i;
  }
  MpegEncoderParams p{};
  for (int i = 0; i < P::kCount; ++i) p.value[i] = 100 + i;
  EncoderOpenParams f{};
  FillEncoderOpenParams(p, false, &f);
  EXPECT_EQ(f.field[F::kTwoChannels], 0);
  EXPECT_EQ(f.field[14], 115);                 // P[15]
  EXPECT_EQ(f.field[F::kRateMode], 116);       // P[16]
  EXPECT_EQ(f.field[F::kMaxVideoBitRate], 119);
  EXPECT_EQ(f.field[21], 122);
  EXPECT_EQ(f.field[F::kFrameLimit], 114);
  EXPECT_EQ(f.field[23], 124);

  struct Wiring {
    bool video, audio, file;
    int callback;  // field 2, 3 or 4 of the setup; 0 none
  };
  for (const Wiring& w : {Wiring{true, true, false, 4}, Wiring{true, false, false, 2}, Wiring{false, true, false, 3},
                          Wiring{true, true, true, 0}}) {
    Fresh();
    if (w.video) AddVideo();
    if (w.audio) AddAudio();
    Wire();
    const std::string path = w.file ? g->Output("wired.mpg") : std::string();
    g->SetParam(P::kFrameLimit, w.file ? 15 : -1);
    ASSERT_EQ(g->encoder->Pause(), S_OK);
    const EncoderStreamSetup& s = fake->setup;
    EXPECT_EQ(s.videoWrite != nullptr, w.callback == 2);
    EXPECT_EQ(s.audioWrite != nullptr, w.callback == 3);
    EXPECT_EQ(s.muxWrite != nullptr, w.callback == 4);
    EXPECT_EQ(s.videoContext, static_cast<void*>(g->encoder.Get()));
    EXPECT_EQ(s.muxContext, static_cast<void*>(g->encoder.Get()));
    EXPECT_EQ(s.videoConnected, w.video ? 1 : 0);
    EXPECT_EQ(s.audioConnected, w.audio ? 1 : 0);
    EXPECT_EQ(s.audioFormat != nullptr, w.audio);
    if (w.video) {
      ASSERT_NE(s.videoHeader, nullptr);
      EXPECT_EQ(s.videoHeader->biWidth, kWidth);
    }
    if (w.audio) {
      EXPECT_EQ(s.audioFormat->nSamplesPerSec, 44100u);
    }
    EXPECT_EQ(fake->fileName, path);
    EXPECT_EQ(s.layout, w.file ? 1 : 2);
    EXPECT_EQ(g->encoder->Stop(), S_OK);
    EXPECT_EQ(fake->Closes(), 1);
  }
  // Run from stopped opens the encoder once, as Pause does.
  ASSERT_EQ(g->encoder->Run(0), S_OK);
  EXPECT_EQ(fake->Opens(), 2);
  EXPECT_EQ(g->encoder->Stop(), S_OK);
}

// Without a file name the bytes leave in samples of 102400 bytes stamped with byte positions.
TEST_F(MpegEncoderRulesTest, OutputSamplesCarryBytePositions) {
  AddVideo();
  g->video->Add(Frame(0, 0));
  g->video->StallAt(0);
  Wire();
  filtertest::Held<ByteRenderer> renderer;
  ASSERT_EQ(g->graph->Add(renderer.Filter(), u"renderer"), S_OK);
  ASSERT_EQ(g->graph->Connect(g->encoder.Get(), renderer.Filter()), S_OK);
  ASSERT_TRUE(SUCCEEDED(g->graph->control->Run()));
  std::vector<BYTE> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  EXPECT_EQ(MpegEncoderFilter::WriteEncodedBytes(bytes.data(), 300000, g->encoder.Get()), 0);
  EXPECT_EQ(MpegEncoderFilter::WriteEncodedBytes(bytes.data(), 1000, g->encoder.Get()), 0);
  g->video->Resume();
  LONG code = 0;
  ASSERT_EQ(g->graph->events->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  std::lock_guard guard(renderer->lock);
  const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> expected = {
      {0, 102400}, {102400, 204800}, {204800, 300000}, {300000, 301000}};
  EXPECT_EQ(renderer->times, expected);
  for (LONG size : renderer->sizes) EXPECT_EQ(size, MpegOutputPin::kBufferBytes);
  ASSERT_EQ(renderer->bytes.size(), 301000u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), renderer->bytes.begin()));
}

// An allocator that grants buffers of a set size.
class GrantingAllocator final : public IMemAllocator {
 public:
  explicit GrantingAllocator(LONG grant) : grant_(grant) {}
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    *actual = *request;
    actual->cbBuffer = grant_;
    return S_OK;
  }
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit() override { return E_NOTIMPL; }
  STDMETHODIMP Decommit() override { return E_NOTIMPL; }
  STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

 private:
  LONG grant_;
};

TEST_F(MpegEncoderRulesTest, SmallerGrantFails) {
  for (const auto& [grant, expected] : {std::pair{LONG{65536}, E_FAIL}, std::pair{LONG{102400}, S_OK},
                                        std::pair{LONG{204800}, S_OK}}) {
    GrantingAllocator allocator(grant);
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(g->encoder->OutputPin().DecideBufferSize(&allocator, &request), expected) << grant;
    EXPECT_EQ(request.cbBuffer, MpegOutputPin::kBufferBytes);
    EXPECT_EQ(request.cBuffers, 1);
  }
}

}  // namespace
}  // namespace mpegenctest
