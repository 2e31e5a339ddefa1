// The generator worker on a real document: apply renders the tone once into every selected track
// in that track's channel count and records one undoable insert; no selected track records
// nothing; preview plays through the renderer and leaves the generator free for the next job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dshow/media_types.h"
#include "dshow/source.h"
#include "editor/effecthost/generator_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/tone_generator_params.h"
#include "kernel/time.h"

namespace vs::effecthosttest {
namespace {

// The result of a job cancelled by its owner. The cast is needed because the value exceeds the
// positive range of HRESULT; as a signed number it is negative and so counts as a failure.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);
constexpr CLSID kClsidGateGenerator = {0x5A1C00A1, 0x3C2B, 0x4D1E, {0x9F, 0x10, 0x6B, 0x0C, 0x2E, 0x71, 0x44, 0x01}};

// Declared ahead because the stream holds a pointer to its filter, while the filter's constructor
// creates the stream.
class GateGenerator;

// Stereo 16-bit silence at 44.1 kHz: each run delivers `frames`, except run `endlessRun`, which goes
// on until it is stopped, so a cancel there never races the end of the stream.
class GateStream final : public CSourceStream {
 public:
  GateStream(GateGenerator* filter, HRESULT* result);
  HRESULT GetMediaType(CMediaType* mt) override {
    // Two 16-bit channels make a frame of 4 bytes, hence 44100 * 4 bytes a second.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    return CreateAudioMediaType(&format, mt, TRUE);
  }
  using CSourceStream::GetMediaType;
  // Only raises what the other side asked for. A buffer must hold at least 1024 * 4 = 4096 bytes,
  // because FillBuffer writes up to kChunk frames without looking at the buffer's size.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, kChunk * 4);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadStartPlay() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  static constexpr LONG kChunk = 1024;
  // The filter owns this stream, so the pointer back to it takes no reference.
  GateGenerator* gate_;
  // Frames delivered so far in the current run; it gives both the end of the stream and the time
  // stamps.
  int64_t next_ = 0;
  bool endless_ = false;
};

// A source whose starts can be counted, so a test can cancel during a chosen track. The worker
// starts it once for each track it renders.
class GateGenerator final : public CSource {
 public:
  explicit GateGenerator(HRESULT* result) : CSource("gate generator", nullptr, kClsidGateGenerator, result) {
    // The base class constructor adds the stream to the filter's pins and CSource deletes it, so
    // the pointer need not be kept.
    new GateStream(this, result);
  }
  int64_t frames = 4410;
  int endlessRun = 2;
  // Atomic because the streaming thread counts while the test's cancel condition reads.
  std::atomic<int> runs{0};
};

GateStream::GateStream(GateGenerator* filter, HRESULT* result)
    : CSourceStream("gate stream", result, filter, u"Out"), gate_(filter) {}

// The base class calls this on the streaming thread at the start of each run. Counting comes
// before comparing: with endlessRun at 2, the first start gives 1 and ends by itself, and the
// second gives 2 and goes on until stopped.
HRESULT GateStream::OnThreadStartPlay() {
  next_ = 0;
  endless_ = ++gate_->runs == gate_->endlessRun;
  return S_OK;
}

HRESULT GateStream::FillBuffer(IMediaSample* sample) {
  LONG frames = kChunk;
  if (endless_) {
    Sleep(2);  // keeps the endless run's files small until the cancel comes
  } else {
    // S_FALSE tells the base class that the stream has ended.
    if (next_ >= gate_->frames) return S_FALSE;
    // The last buffer may be short: 4410 frames go out as four buffers of 1024 and one of 314.
    frames = static_cast<LONG>(std::min<int64_t>(kChunk, gate_->frames - next_));
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::fill(data, data + frames * 4, BYTE{0});
  // Without this the short last buffer would count as full and lengthen the track.
  sample->SetActualDataLength(frames * 4);
  // Both times are worked out from the frame count, in units of 100 ns, so rounding does not add
  // up. The first buffer runs from 0 to 232199, and the next starts exactly there.
  REFERENCE_TIME t0 = next_ * UNITS / 44100, t1 = (next_ + frames) * UNITS / 44100;
  sample->SetTime(&t0, &t1);
  sample->SetSyncPoint(TRUE);
  next_ += frames;
  return S_OK;
}

class GeneratorWorkerTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    ASSERT_EQ(CreateProgramDllObject("VsFxTone.dll", CLSID_ToneGenerator, IID_IBaseFilter,
                                     tone.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(tone.As(&params), S_OK);
    ASSERT_EQ(params->SetFrequency(1000.0), S_OK);
    ASSERT_EQ(params->SetLength(4410), S_OK);
    ASSERT_EQ(params->SetAmplitude(50.0), S_OK);
    // Start has to come before SetGenerator, which fails with E_UNEXPECTED on a worker that was
    // not started.
    ASSERT_EQ(worker.Start(), S_OK);
    ASSERT_EQ(worker.SetGenerator(tone.Get()), S_OK);
    worker.SetCommandId(2020);
  }
  void TearDown() override {
    // The worker is stopped first, so it no longer works on the document when the base fixture
    // cleans up.
    worker.Stop();
    EffectHostTest::TearDown();
  }
  // All three must come from the same document: the worker renders for its tracks and records in
  // its history.
  void Use(CQnMultiTrackDoc* document) {
    worker.SetMultiTrack(document->GetMultiTrack());
    worker.SetDocument(document);
    worker.SetEditHistory(document->GetHistory());
  }

  ComPtr<IBaseFilter> tone;
  ComPtr<IToneGeneratorParams> params;
  // Declared last and so destroyed first, while the generator it was given is still held.
  GeneratorWorker worker;
};

TEST_F(GeneratorWorkerTest, ApplyWritesTheToneInEachSelectedTracksChannelsAsOneInsert) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  AddClipTrack(doc, 2, {});
  AddClipTrack(doc, 2, {});
  // The third track is left out of the selection and must still be empty at the end.
  Select(doc, {0, 1}, 0, 4410);
  Use(doc);
  worker.SendApply(progress_->hwnd);
  worker.WaitReady();
  ASSERT_EQ(worker.Result(), S_OK);
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"insertfile"});

  int channels = 0, rate = 0;
  params->GetChannels(&channels);
  params->GetSampleRate(&rate);
  EXPECT_EQ(channels, 2);  // the format of the last track rendered
  EXPECT_EQ(rate, 44100);
  const std::vector<int16_t> mono = Samples16(TrackBytes(doc, 0));
  const std::vector<int16_t> stereo = Samples16(TrackBytes(doc, 1));
  ASSERT_EQ(mono.size(), 4410u);
  ASSERT_EQ(stereo.size(), 2 * 4410u);
  int peak = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(mono[i])));
    // Each track is rendered in its own format, so both stereo channels are held against the mono
    // track, with one step allowed for rounding.
    ASSERT_NEAR(stereo[2 * i], mono[i], 1) << i;
    ASSERT_NEAR(stereo[2 * i + 1], mono[i], 1) << i;
  }
  // An amplitude of 50 is half of full scale, 32768 / 2 = 16384. At 1000 Hz a cycle has 44.1
  // samples, so some of them fall close to its top.
  EXPECT_NEAR(peak, 16384, 400);
  EXPECT_TRUE(TrackBytes(doc, 2).empty());
  EXPECT_FALSE(progress_->notices.empty());

  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0).empty());
  EXPECT_TRUE(TrackBytes(doc, 1).empty());
}

TEST_F(GeneratorWorkerTest, AThirtyTwoBitDocumentTakesTheToneAsFloats) {
  // The generator labels its 32-bit samples plain PCM; the track writer, the data and peak files
  // and the engine take 32 bits as floats whatever the tag.
  CQnMultiTrackDoc* doc = MakeDocument(44100, 32);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {0}, 0, 4410);
  Use(doc);
  worker.SendApply(progress_->hwnd);
  worker.WaitReady();
  ASSERT_EQ(worker.Result(), S_OK);
  const std::vector<BYTE> bytes = TrackBytes(doc, 0);
  ASSERT_EQ(bytes.size(), 4410u * 4);
  float peak = 0;
  for (size_t i = 0; i < 4410; ++i) {
    float x;
    // Copied out byte by byte, since the buffer holds bytes and not float objects.
    std::memcpy(&x, bytes.data() + 4 * i, 4);
    ASSERT_TRUE(std::isfinite(x)) << i;
    peak = std::max(peak, std::fabs(x));
  }
  // The same amplitude of 50 is 0.5 here, as full scale for floats is 1.0. Integer samples misread
  // as floats would miss this by far.
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST_F(GeneratorWorkerTest, ApplyWithoutSelectedTrackRecordsNothingAndLeavesNoFiles) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {}, 0, 4410);
  Use(doc);
  // Counted after the document is built, so only files the job leaves behind can change the
  // number.
  const size_t files = TempFileCount();
  worker.SendApply(progress_->hwnd);
  worker.WaitReady();
  // S_FALSE is a success code: having nothing to do is told apart from a failure.
  EXPECT_EQ(worker.Result(), S_FALSE);
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_EQ(TempFileCount(), files);
}

TEST_F(GeneratorWorkerTest, PreviewPlaysAndAnApplyAfterItStillConnects) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, {});
  Select(doc, {0}, 0, 4410);
  Use(doc);
  params->SetChannels(2);
  worker.PostPreview(progress_->hwnd);
  worker.WaitReady();
  EXPECT_EQ(worker.Result(), S_OK);
  EXPECT_TRUE(worker.IsStopped());

  // The same generator goes into a second job. If the preview had left its output pin connected,
  // this render could not connect it.
  worker.SendApply(progress_->hwnd);
  worker.WaitReady();
  ASSERT_EQ(worker.Result(), S_OK);
  EXPECT_EQ(Samples16(TrackBytes(doc, 0)).size(), 2 * 4410u);
}

TEST_F(GeneratorWorkerTest, APreviewOfLengthZeroEndsAtOnce) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, {});
  Use(doc);
  params->SetChannels(2);
  ASSERT_EQ(params->SetLength(0), S_OK);
  worker.PostPreview(progress_->hwnd);
  worker.WaitReady();
  // Any success code will do; the point is that the wait returns although no sample is ever due.
  EXPECT_GE(worker.Result(), 0);
  EXPECT_TRUE(worker.IsStopped());
}

TEST_F(GeneratorWorkerTest, ACancelInTheSecondOfThreeTracksRecordsNothingAndLeavesNoFiles) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  for (int t = 0; t < 3; ++t) AddClipTrack(doc, 2, {});
  Select(doc, {0, 1, 2}, 0, 4410);
  Use(doc);
  // A worker of its own, because the fixture's already holds the tone generator.
  GeneratorWorker gated;
  ASSERT_EQ(gated.Start(), S_OK);
  HRESULT made = S_OK;
  // The plain pointer is kept only to read the run counter; the ComPtr below holds the reference
  // that keeps the filter alive.
  auto* gate = new GateGenerator(&made);
  ComPtr<IBaseFilter> generator = Hold(gate);
  ASSERT_EQ(made, S_OK);
  ASSERT_EQ(gated.SetGenerator(generator.Get()), S_OK);
  gated.SetMultiTrack(doc->GetMultiTrack());
  gated.SetDocument(doc);
  gated.SetEditHistory(doc->GetHistory());
  // Becomes true once the second track's run has started. That run never ends by itself, so the
  // cancel always finds it going.
  progress_->cancelWhen = [gate] { return gate->runs.load() >= 2; };
  const size_t files = TempFileCount();

  gated.SendApply(progress_->hwnd);
  gated.WaitReady();
  EXPECT_EQ(gated.Result(), kCancelled);
  EXPECT_EQ(gate->runs.load(), 2);  // the third track was never started
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_EQ(TempFileCount(), files);
  for (LONG t = 0; t < 3; ++t) EXPECT_TRUE(TrackBytes(doc, t).empty()) << t;
  // A cancel is the owner's own wish and must not be reported to it as a failure.
  EXPECT_TRUE(progress_->failures.empty());
  // The generator is declared after this worker and would be destroyed first, so the worker is
  // stopped while it is still held.
  gated.Stop();
}

TEST(GeneratorWorkerBare, CallsWithoutAGraphOrGeneratorFail) {
  GeneratorWorker worker;
  // Before Start the worker reports its own state first; once started, the same null argument
  // gives E_POINTER.
  EXPECT_EQ(worker.SetGenerator(nullptr), E_UNEXPECTED);
  ASSERT_EQ(worker.Start(), S_OK);
  EXPECT_EQ(worker.SetGenerator(nullptr), E_POINTER);
  worker.Stop();
}

}  // namespace
}  // namespace vs::effecthosttest
