// The graph worker's jobs with the real plug-ins on a real document: one undoable command per
// apply, two passes, a new window, the channel change, a chain's own sink, previews on the null
// device, failures to the owner, and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/gain_params.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/normalize_params.h"
#include "filters/common/tests/capture_renderer.h"
#include "kernel/time.h"
#include "testing/test_support.h"

namespace vs::effecthosttest {
namespace {

// The result of a job ended from outside, both for a preview stopped with StopGraph and for a
// render the owner cancels.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);
constexpr CLSID CLSID_TestSlow = {0x5A1C0102, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

// The largest distance from zero in 16-bit steps. Samples are widened to int, so -32768 counts as
// 32768; no samples give 0.
int Peak(const std::vector<BYTE>& bytes) {
  int peak = 0;
  for (int16_t v : Samples16(bytes)) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

// The average sample, which for a whole number of cycles is the constant offset. No samples give 0
// instead of a division by zero.
double Mean(const std::vector<BYTE>& bytes) {
  const std::vector<int16_t> samples = Samples16(bytes);
  double sum = 0;
  for (int16_t v : samples) sum += v;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

// Gives each test a new, started worker that reports to the progress window. A test points it at a
// document with Use, adds filters to its chain and runs a job through Send.
class GraphJobsTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    worker = std::make_unique<GraphWorker>(progress_->hwnd);
    ASSERT_EQ(worker->Start(), S_OK);
  }
  void TearDown() override {
    // The worker goes first, since it still holds the progress window and the document that the
    // base fixture cleans up.
    worker.reset();
    EffectHostTest::TearDown();
  }
  // Called again whenever a test changes documents; the three settings must belong together, or
  // the worker would record one document's edit in another's history.
  void Use(CQnMultiTrackDoc* document) {
    worker->SetMultiTrack(document->GetMultiTrack());
    worker->SetDocument(document);
    worker->SetEditHistory(document->GetHistory());
  }
  // Creates the real plug-in of a table row, which must exist. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  ComPtr<IBaseFilter> Effect(int row) {
    const EffectTableEntry* entry = EffectTable::GetEntry(row);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateProgramDllObject(entry->dll, entry->clsid, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return filter;
  }
  // Runs one job to its end and returns its result. It suits the rendering jobs; a preview is
  // ready while it still plays and needs WaitIdle as well.
  HRESULT Send(void (GraphWorker::*job)(HWND)) {
    (worker.get()->*job)(progress_->hwnd);
    worker->WaitReady();
    return worker->Result();
  }

  std::unique_ptr<GraphWorker> worker;
};

TEST_F(GraphJobsTest, GainOverTwoSelectedTracksChangesOnlyTheOneWithMaterialAsOneUndoableCommand) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 2, 44100, 0.5);
  AddClipTrack(doc, 2, {});
  AddClipTrack(doc, 2, data);
  // An empty range stands for the whole track, as the result length of 22050 frames, half a
  // second, shows below.
  Select(doc, {0, 1}, 0, 0);
  Use(doc);
  ComPtr<IBaseFilter> gain = Effect(0);
  ComPtr<IGainParams> params;
  ASSERT_EQ(gain.As(&params), S_OK);
  // The gain is a percentage: 50 halves each sample and 100 leaves it as it is.
  ASSERT_EQ(params->SetGain(50.0f), S_OK);
  ASSERT_EQ(worker->AddEffectFilter(gain.Get(), 0), S_OK);
  ASSERT_EQ(Send(&GraphWorker::SendRenderTracks), S_OK);

  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  EXPECT_TRUE(TrackBytes(doc, 0).empty());
  const std::vector<int16_t> before = Samples16(data), after = Samples16(TrackBytes(doc, 1));
  ASSERT_EQ(after.size(), before.size());
  // Halving an odd sample leaves a fraction, so a difference of one step is allowed.
  for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], before[i] / 2.0, 1.0) << i;
  EXPECT_EQ(worker->ResultLength(), 22050);
  // Only the track with material is selected again.
  EXPECT_FALSE(doc->GetEditTool()->IsTrackSelected(0));
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(1));

  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 1) == data);

  // Nothing selected that holds material: nothing recorded, S_FALSE.
  Select(doc, {0}, 0, 0);
  // Track 0 is selected but empty, so the job succeeds without doing anything. The history is
  // still empty from the Undo above.
  EXPECT_EQ(Send(&GraphWorker::SendRenderTracks), S_FALSE);
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(GraphJobsTest, GainAtZeroDecibelsLeavesSixteenAndTwentyFourBitMaterialUnchanged) {
  for (const WORD bits : {16, 24}) {
    SCOPED_TRACE(bits);
    std::vector<BYTE> data;
    CQnMultiTrackDoc* doc = NoiseDocument(bits, &data);
    ASSERT_NE(doc, nullptr);
    Use(doc);
    // The worker is shared by both rounds. Without this the second document would run through the
    // gain left from the first as well.
    worker->ClearChain();
    ComPtr<IBaseFilter> gain = Effect(0);
    ComPtr<IGainParams> params;
    ASSERT_EQ(gain.As(&params), S_OK);
    ASSERT_EQ(params->SetGain(100.0f), S_OK);
    ASSERT_EQ(worker->AddEffectFilter(gain.Get(), 0), S_OK);
    ASSERT_EQ(Send(&GraphWorker::SendRenderTracks), S_OK);
    EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
    // Compared byte for byte, not within a tolerance: at 100 percent no rounding or dither may
    // touch the material.
    EXPECT_TRUE(TrackBytes(doc, 0) == data);
  }
}

TEST_F(GraphJobsTest, TwoPassAppliesNormalizeEachTrackToItsOwnPeakAndRemoveDcOffset) {
  // One filter serves both rounds on purpose, so a peak remembered from an earlier track or
  // document would show in the results.
  ComPtr<IBaseFilter> normalize = Effect(2);
  ComPtr<INormalizeParams> level;
  ASSERT_EQ(normalize.As(&level), S_OK);
  level->SetLevel(100.0);
  // Rising and falling peaks on one filter: each track is raised to its own peak, never to another's.
  for (const auto& [first, second] : {std::pair{"0.25", "0.5"}, std::pair{"0.5", "0.25"}}) {
    worker->ClearChain();
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    ASSERT_NE(doc, nullptr);
    AddClipTrack(doc, 1, Sox(std::string("sine 440 vol ") + first, 1, 44100, 0.5));
    AddClipTrack(doc, 1, Sox(std::string("sine 330 vol ") + second, 1, 44100, 0.5));
    Select(doc, {0, 1}, 0, 0);
    Use(doc);
    ASSERT_EQ(worker->AddEffectFilter(normalize.Get(), 0), S_OK);
    ASSERT_EQ(Send(&GraphWorker::SendTwoPassRenderTracks), S_OK);
    EXPECT_EQ(UndoClasses(doc).size(), 1u);
    EXPECT_GE(Peak(TrackBytes(doc, 0)), 32500) << first;
    // With 0.5 first and 0.25 second, a peak of 0.5 carried over would only double the quieter
    // track, to about 16384, far below this limit.
    EXPECT_GE(Peak(TrackBytes(doc, 1)), 32500) << first;
  }

  worker->ClearChain();
  CQnMultiTrackDoc* offset = MakeDocument(44100, 16);
  ASSERT_NE(offset, nullptr);
  AddClipTrack(offset, 1, Sox("sine 200 vol 0.3 dcshift 0.2", 1, 44100, 0.5));
  Select(offset, {0}, 0, 0);
  Use(offset);
  // Checks the starting point: a shift of 0.2 is about 6554 steps. Without a real offset in the
  // input, the mean near zero at the end would prove nothing.
  ASSERT_GT(Mean(TrackBytes(offset, 0)), 5000);
  ComPtr<IBaseFilter> dc = Effect(1);
  ComPtr<IDcOffsetParams> mode;
  ASSERT_EQ(dc.As(&mode), S_OK);
  mode->SetMode(0);
  ASSERT_EQ(worker->AddEffectFilter(dc.Get(), 0), S_OK);
  ASSERT_EQ(Send(&GraphWorker::SendTwoPassRenderTracks), S_OK);
  EXPECT_NEAR(Mean(TrackBytes(offset, 0)), 0.0, 40.0);
}

TEST_F(GraphJobsTest, TheSelectionRendersIntoANewDocumentAndATailEffectKeepsTheSelectionsLength) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.5));
  // The range 2000 to 12000 lies inside the clip, so the result must be 10000 frames long and not
  // the clip's 22050.
  Select(doc, {0}, 2000, 12000);
  Use(doc);
  ASSERT_EQ(worker->AddEffectFilter(Effect(0).Get(), 0), S_OK);
  ASSERT_EQ(Send(&GraphWorker::SendRenderSelection), S_OK);
  EXPECT_EQ(worker->ResultLength(), 10000);
  ComPtr<IEnumStreamInstance> list;
  // The written files are taken from the worker first and then handed to it again to be opened;
  // rendering alone changes no document.
  ASSERT_EQ(worker->TakeWriterResult(list.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(worker->OpenResultInNewDocument(list.Get(), 16), S_OK);
  auto documents = winApp_->m_pDocManager->Templates().front()->Documents();
  // The new document is the last in the template's list. The next check makes sure that it is not
  // the source document, which would mean that none was opened.
  auto* fresh = dynamic_cast<CQnMultiTrackDoc*>(documents.back());
  ASSERT_NE(fresh, doc);
  EXPECT_EQ(fresh->GetTrackCount(), 1);
  EXPECT_EQ(fresh->GetTrackChannels(0), 2);
  EXPECT_EQ(fresh->GetSampleRate(), 44100u);
  EXPECT_EQ(fresh->GetBitsPerSample(), 16);
  // A 16-bit stereo frame is 4 bytes.
  EXPECT_EQ(TrackBytes(fresh, 0).size(), 10000u * 4);
  EXPECT_EQ(UndoClasses(fresh), std::vector<std::string>{"transaction"});

  // With a filter posing as the delay, the result is the selection's length whatever was written.
  worker->ClearChain();
  ComPtr<IBaseFilter> delay = Hold(new PassFilter(CLSID_DelayEffect, PassFilter::kAny));
  // The worker knows a tail effect by its class ID, so a simple pass-through filter carrying the
  // delay's ID is enough.
  ASSERT_EQ(worker->AddEffectFilter(delay.Get(), 0), S_OK);
  EXPECT_TRUE(worker->HasTailEffect());
  Select(doc, {0}, 0, 0);
  ASSERT_EQ(Send(&GraphWorker::SendRenderSelection), S_OK);
  // An empty range again means the whole clip, 22050 frames; the range 100 to 300 below gives 200.
  EXPECT_EQ(worker->ResultLength(), 22050);
  Select(doc, {0}, 100, 300);
  ASSERT_EQ(Send(&GraphWorker::SendRenderSelection), S_OK);
  EXPECT_EQ(worker->ResultLength(), 200);
  // Job 2 with a tail effect reports no length.
  ASSERT_EQ(Send(&GraphWorker::SendRenderTracks), S_OK);
  EXPECT_EQ(worker->ResultLength(), 0);
}

TEST_F(GraphJobsTest, MonoToStereoIsOneMixingStepThatKeepsEnvelopesAndMarkers) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 1, 44100, 0.3);
  // The clip starts at 700 instead of 0, so a conversion that moved it to the start of the track
  // would be noticed.
  AddClipTrack(doc, 1, data, 700);
  IEnvelope* volume = doc->GetTrackEnvelope(0, kParamVolume);
  ASSERT_NE(volume, nullptr);
  // A value other than full volume, so an envelope made anew for the stereo track could not pass
  // for the old one.
  ASSERT_EQ(volume->AddPoint(1000, 0.5f), S_OK);
  MarkerRecord cue{};
  cue.type = 1;
  // The marker refers to its track by ID, not by index. Start and end are equal, so it marks a
  // single position.
  cue.track = doc->TrackIdOfIndex(0);
  cue.start = cue.end = 1500;
  std::strcpy(cue.name, "cue");
  doc->Markers().Add(&cue, 0);
  Select(doc, {0}, 0, 0);
  Use(doc);
  ASSERT_EQ(worker->AddEffectFilter(Effect(26).Get(), 0), S_OK);
  ASSERT_EQ(Send(&GraphWorker::SendMixdown), S_OK);

  // The track changes its channel count and gets new material, yet the history shows one entry,
  // and one Undo brings back both.
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"transaction"});
  ASSERT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTrackChannels(0), 2);
  EXPECT_EQ(doc->GetTrackExtent(0, -1), 700);
  // The length stays the same and the second channel doubles the bytes.
  EXPECT_EQ(TrackBytes(doc, 0).size(), data.size() * 2);
  float value = 0;
  ASSERT_EQ(doc->GetTrackEnvelope(0, kParamVolume)->GetValueAt(1000, &value), S_OK);
  EXPECT_FLOAT_EQ(value, 0.5f);
  std::vector<MarkerRecord> found;
  doc->Markers().FindOverlapping(0, &found, -1, -1, 1);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back().start, 1500);
  // The job must not leave a sink behind in the worker for the next one to find.
  EXPECT_EQ(worker->Sink(), nullptr);

  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc->GetTrackChannels(0), 1);
  EXPECT_TRUE(TrackBytes(doc, 0) == data);

  // No track with selected channels.
  doc->GetEditTool()->SelectTrack(-1, 0);
  // With no channel selected there is nothing to mix. Here that is a failure code, while
  // SendRenderTracks gives S_FALSE when it finds no material.
  EXPECT_EQ(Send(&GraphWorker::SendMixdown), static_cast<HRESULT>(0x83E80001u));
}

TEST_F(GraphJobsTest, AChainIntoItsOwnSinkLeavesTheSelectionAlone) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.25));
  Select(doc, {0}, 0, 0);
  Use(doc);
  filtertest::Held<filtertest::CaptureRenderer> capture;
  // The capture renderer ends the chain itself, so the samples arrive in memory instead of in a
  // writer's files.
  ASSERT_EQ(worker->AddEffectFilter(capture.Filter(), 1), S_OK);
  worker->PostRunToSink(progress_->hwnd);
  worker->WaitReady();
  EXPECT_EQ(worker->Result(), S_OK);
  // The streaming thread fills the bytes under this lock, so they are read under it too.
  std::lock_guard guard(capture->lock);
  // 0.25 s are 11025 frames, each with two channels of 4-byte floats, although the document has 16
  // bits.
  EXPECT_EQ(capture->bytes.size(), 11025u * 8);  // the source's float mix
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(0));
}

TEST_F(GraphJobsTest, PreviewsPlayOnTheNullDeviceUntilStoppedWithoutAFailureMessage) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 32);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.2, 32));
  Select(doc, {0}, 0, 0);
  Use(doc);
  ASSERT_EQ(worker->AddEffectFilter(Effect(0).Get(), 0), S_OK);
  for (int job : {kJobPreview, kJobTwoPassPreview}) {
    SCOPED_TRACE(job);
    worker->PostJob(job, progress_->hwnd);
    // Ready once the graph is connected; the preview loops meanwhile.
    worker->WaitReady();
    EXPECT_EQ(worker->State(), 2);
    // The preview loops and would never end by itself. WaitReady has already returned, so only
    // WaitIdle shows that the job is over and its result final.
    worker->StopGraph(0);
    worker->WaitIdle();
    EXPECT_EQ(worker->Result(), kCancelled);
  }
  EXPECT_TRUE(progress_->failures.empty());
  // Starts at -1, so a call that stores nothing is not mistaken for the expected 0. The loop was
  // the preview's own and must not stay on in the document's tracks.
  LONG loop = -1;
  doc->GetMultiTrack()->GetLoopMode(&loop);
  EXPECT_EQ(loop, 0);

  // A preview that cannot connect tells the owner.
  worker->ClearChain();
  // A filter that accepts no format, so the graph fails while it is being connected.
  ComPtr<IBaseFilter> refuses = Hold(new PassFilter(CLSID_TestSlow, PassFilter::kNothing));
  ASSERT_EQ(worker->AddEffectFilter(refuses.Get(), 0), S_OK);
  worker->PostPreview(progress_->hwnd);
  worker->WaitReady();
  worker->WaitIdle();
  // One message for one failure, and it carries the same negative code as the job's result.
  ASSERT_EQ(progress_->failures.size(), 1u);
  EXPECT_LT(progress_->failures[0], 0);
  EXPECT_EQ(progress_->failures[0], worker->Result());
}

// The same preview through the ALSA back end, its default device routed into ALSA's own null PCM.
TEST_F(GraphJobsTest, APreviewPlaysThroughAlsaIntoItsNullDevice) {
  const char* home = std::getenv("HOME");
  // Copied before HOME is changed, since the pointer from getenv may not survive the setenv below.
  const std::string savedHome = home ? home : "";
  // The temporary stream is closed at the end of the statement, so the settings are on disk before
  // ALSA looks for them in HOME.
  std::ofstream(vs::testing::TestPath(".asoundrc")) << "pcm.!default { type null }\n";
  setenv("HOME", vs::testing::TestRoot().c_str(), 1);
  // With the variable set, a null device would be used and ALSA never reached.
  unsetenv("VS_AUDIO");
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 0.2));
  Select(doc, {0}, 0, 0);
  Use(doc);
  ASSERT_EQ(worker->AddEffectFilter(Effect(0).Get(), 0), S_OK);
  worker->PostPreview(progress_->hwnd);
  worker->WaitReady();
  EXPECT_EQ(worker->State(), 2);
  Sleep(300);  // longer than the clip: the preview loops on the device
  worker->StopGraph(0);
  worker->WaitIdle();
  EXPECT_EQ(worker->Result(), kCancelled);
  EXPECT_TRUE(progress_->failures.empty());
  // Both variables hold for the whole process, so they are set back for the tests that follow.
  setenv("VS_AUDIO", "null-fast", 1);
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(GraphJobsTest, CancelInTheSecondTrackDeletesEveryFileAndRecordsNothing) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> data = Sox("sine 440", 1, 44100, 1.0);
  AddClipTrack(doc, 1, data);
  AddClipTrack(doc, 1, data);
  Select(doc, {0, 1}, 0, 0);
  Use(doc);
  // The plain pointer serves to read the start counter; the ComPtr below keeps the filter alive.
  auto* slow = new PassFilter(CLSID_TestSlow, PassFilter::kAny);
  slow->sleepMs = 700;  // longer than the worker's wait between progress updates
  ComPtr<IBaseFilter> held = Hold(slow);
  ASSERT_EQ(worker->AddEffectFilter(held.Get(), 0), S_OK);
  const size_t files = TempFileCount();
  // True once the filter has started for the second track, by which time the first has been
  // rendered in full.
  progress_->cancelWhen = [slow] { return slow->starts.load() >= 2; };
  EXPECT_EQ(Send(&GraphWorker::SendRenderTracks), kCancelled);
  EXPECT_EQ(slow->starts.load(), 2);
  EXPECT_TRUE(UndoClasses(doc).empty());
  // The first track was already rendered, yet its material is unchanged: nothing reaches the
  // document until every track is done.
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
  EXPECT_TRUE(TrackBytes(doc, 1) == data);
  // The finished file of the first track and the unfinished one of the second must both be gone.
  EXPECT_EQ(TempFileCount(), files);
  EXPECT_TRUE(progress_->failures.empty());
}

}  // namespace
}  // namespace vs::effecthosttest
