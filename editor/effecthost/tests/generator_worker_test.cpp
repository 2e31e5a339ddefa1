// The generator worker on a real document: apply renders the tone once into every selected track
// in that track's channel count and records one undoable insert; no selected track records
// nothing; preview plays through the renderer and leaves the generator free for the next job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/effecthost/generator_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/shell/program_dll.h"
#include "effects/interfaces/tone_generator_params.h"

namespace vs::effecthosttest {
namespace {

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
    ASSERT_EQ(worker.Start(), S_OK);
    ASSERT_EQ(worker.SetGenerator(tone.Get()), S_OK);
    worker.SetCommandId(2020);
  }
  void TearDown() override {
    worker.Stop();
    EffectHostTest::TearDown();
  }
  void Use(CQnMultiTrackDoc* document) {
    worker.SetMultiTrack(document->GetMultiTrack());
    worker.SetDocument(document);
    worker.SetEditHistory(document->GetHistory());
  }

  ComPtr<IBaseFilter> tone;
  ComPtr<IToneGeneratorParams> params;
  GeneratorWorker worker;
};

TEST_F(GeneratorWorkerTest, ApplyWritesTheToneInEachSelectedTracksChannelsAsOneInsert) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  AddClipTrack(doc, 2, {});
  AddClipTrack(doc, 2, {});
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
    ASSERT_NEAR(stereo[2 * i], mono[i], 1) << i;
    ASSERT_NEAR(stereo[2 * i + 1], mono[i], 1) << i;
  }
  EXPECT_NEAR(peak, 16384, 400);
  EXPECT_TRUE(TrackBytes(doc, 2).empty());
  EXPECT_FALSE(progress_->notices.empty());

  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0).empty());
  EXPECT_TRUE(TrackBytes(doc, 1).empty());
}

TEST_F(GeneratorWorkerTest, ApplyWithoutSelectedTrackRecordsNothingAndLeavesNoFiles) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {}, 0, 4410);
  Use(doc);
  const size_t files = TempFileCount();
  worker.SendApply(progress_->hwnd);
  worker.WaitReady();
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
  EXPECT_GE(worker.Result(), 0);
  EXPECT_TRUE(worker.IsStopped());
}

TEST(GeneratorWorkerBare, CallsWithoutAGraphOrGeneratorFail) {
  GeneratorWorker worker;
  EXPECT_EQ(worker.SetGenerator(nullptr), E_UNEXPECTED);
  ASSERT_EQ(worker.Start(), S_OK);
  EXPECT_EQ(worker.SetGenerator(nullptr), E_POINTER);
  worker.Stop();
}

}  // namespace
}  // namespace vs::effecthosttest
