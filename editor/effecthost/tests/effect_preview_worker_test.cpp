// The FFT equalizer dialog's worker over a stand-in equalizer that passes samples through and
// logs what the worker asks of it: the preview leaves the analysis as it found it, learning
// analyses one channel of one track and keeps nothing, and apply is one undoable command that a
// failing track cancels whole.
#include <gtest/gtest.h>

#include <mutex>

#include "editor/effecthost/effect_preview_worker.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "effects/interfaces/fft_eq_params.h"
#include "kernel/time.h"

namespace vs::effecthosttest {
namespace {

// A worker runs its jobs over a FakeEq, whose log and counters show which calls were made and in
// what order. SetUp starts the worker and gives it the filter, Document hands it a multitrack, a
// document and an edit history, and Run sends a job, waits for it and returns its result. The
// tests then compare the log, the undo entries, the temporary files and the track contents with
// what that job may change. The filter is used from the worker's side while the test looks on, so
// its log is locked and its counters are atomic.
constexpr CLSID CLSID_TestEq = {0x5A1C0102, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x07}};

class FakeEq final : public PassFilter, public IFftEqParams {
 public:
  FakeEq() : PassFilter(CLSID_TestEq, kAny) {}
  // Both bases bring in IUnknown; this gives the class one set of its methods, which pass on to
  // the filter's owner.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast picks the IFftEqParams part of the object, whose address differs from the filter's;
    // GetInterface also adds the reference the caller must release.
    if (riid == IID_IFftEqParams) return GetInterface(static_cast<IFftEqParams*>(this), object);
    return PassFilter::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT Transform(IMediaSample* sample) override {
    // starts already counts the current run, so with failInRun at 2 the first run passes and every
    // sample from the second run on fails. Zero turns failing off.
    if (failInRun > 0 && starts.load() >= failInRun) {
      // As a filter that fails does: the graph ends with the failure.
      NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
      return E_FAIL;
    }
    return PassFilter::Transform(sample);
  }

  STDMETHODIMP GetParams(FftEqSettings*) override { return S_OK; }
  STDMETHODIMP SetParams(const FftEqSettings*) override { return S_OK; }
  STDMETHODIMP GetAnalyzer(FrequencyAnalyzer** analyzer) override {
    *analyzer = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetCurve(double** curve) override {
    *curve = nullptr;
    return S_OK;
  }
  STDMETHODIMP SetAnalysisMode(int analysis) override { return Log("mode " + std::to_string(analysis)); }
  STDMETHODIMP SaveAnalyzer() override { return Log("save"); }
  STDMETHODIMP RestoreAnalyzer(int discard) override { return Log("restore " + std::to_string(discard)); }
  STDMETHODIMP GetBits(int*) override { return S_OK; }
  STDMETHODIMP GetSampleRate(int*) override { return S_OK; }
  STDMETHODIMP GetFftSize(int*) override { return S_OK; }
  STDMETHODIMP GetOverlapSize(int*) override { return S_OK; }
  STDMETHODIMP GetWindowType(int*) override { return S_OK; }
  STDMETHODIMP GetLevelMin(int*) override { return S_OK; }
  STDMETHODIMP GetLevelMax(int*) override { return S_OK; }
  STDMETHODIMP GetLinearScale(int*) override { return S_OK; }
  STDMETHODIMP GetChannel(int*) override { return S_OK; }
  STDMETHODIMP SetBits(int) override { return S_OK; }
  STDMETHODIMP SetSampleRate(int) override { return S_OK; }
  STDMETHODIMP SetFftSize(int) override { return S_OK; }
  STDMETHODIMP SetOverlapSize(int) override { return S_OK; }
  STDMETHODIMP SetWindowType(int) override { return S_OK; }
  STDMETHODIMP SetLevelMin(int) override { return S_OK; }
  STDMETHODIMP SetLevelMax(int) override { return S_OK; }
  STDMETHODIMP SetLinearScale(int) override { return S_OK; }
  STDMETHODIMP SetChannel(int value) override { return Log("channel " + std::to_string(value)); }
  STDMETHODIMP GetMediaFormat(int, WAVEFORMATEX*) override { return VFW_E_NOT_CONNECTED; }
  STDMETHODIMP RegisterNotify(HWND, int) override { return S_OK; }

  // Moving the list out leaves it empty, so each check sees only the calls made since the last
  // one.
  std::vector<std::string> TakeLog() {
    std::lock_guard guard(lock);
    return std::move(log);
  }
  std::atomic<int> failInRun{0};  // the run (counted from 1) whose samples fail

 private:
  // Answers S_OK so that a logged setter looks successful to the worker.
  HRESULT Log(const std::string& entry) {
    std::lock_guard guard(lock);
    log.push_back(entry);
    return S_OK;
  }
  std::mutex lock;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

void ExpectNear(const std::vector<BYTE>& got, const std::vector<BYTE>& want) {
  const std::vector<int16_t> a = Samples16(got), b = Samples16(want);
  // Equal sizes must hold before the loop, which indexes both lists by the first one's length.
  ASSERT_EQ(a.size(), b.size());
  // Allows one 16-bit step of difference, because a processed track has been turned into floats
  // and back.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1) << i;
}

class PreviewWorkerTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    eq = new FakeEq;
    // A new filter starts with no references. From here held owns it, and the raw eq pointer is
    // valid only as long as something keeps the filter alive.
    held = Hold(eq);
    // Start must come before SetEffect, which answers E_UNEXPECTED on a worker that has not been
    // started.
    ASSERT_EQ(worker.Start(), S_OK);
    ASSERT_EQ(worker.SetEffect(held.Get()), S_OK);
  }
  void TearDown() override {
    // The worker goes first, while the filter and the documents it was given still exist. The
    // worker reference must not be used after this.
    worker_.reset();
    held = nullptr;
    EffectHostTest::TearDown();
  }
  // Track 0 is stereo and track 1 mono, each a quarter of a second, so jobs meet both channel
  // counts.
  CQnMultiTrackDoc* Document() {
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    if (!doc) return nullptr;
    AddClipTrack(doc, 2, data);
    AddClipTrack(doc, 1, mono);
    worker.SetMultiTrack(doc->GetMultiTrack());
    worker.SetDocument(doc);
    worker.SetEditHistory(doc->GetHistory());
    return doc;
  }
  HRESULT Run(void (EffectPreviewWorker::*job)(HWND)) {
    (worker.*job)(progress_->hwnd);
    // Result belongs to the finished job, so it is read only after the wait.
    worker.WaitReady();
    return worker.Result();
  }

  const std::vector<BYTE> data = Sox("sine 440", 2, 44100, 0.25);
  const std::vector<BYTE> mono = Sox("sine 220", 1, 44100, 0.25);
  FakeEq* eq = nullptr;
  ComPtr<IBaseFilter> held;
  // Held by pointer so that TearDown can destroy it early. It must stay declared above the
  // reference, since members are initialised in order of declaration.
  std::unique_ptr<EffectPreviewWorker> worker_ = std::make_unique<EffectPreviewWorker>();
  EffectPreviewWorker& worker = *worker_;
};

TEST_F(PreviewWorkerTest, ApplyRunsEachSelectedTrackThroughTheEqualizerAsOneCommand) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  // Start and end are both 0, an empty range, yet the tracks' samples still go through the filter.
  Select(doc, {0, 1}, 0, 0);
  ASSERT_EQ(Run(&EffectPreviewWorker::SendApply), S_OK);
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  // One analysis mode call for each track, against a single undo entry for both.
  EXPECT_EQ(eq->TakeLog(), (Log{"mode 0", "mode 0"}));
  EXPECT_EQ(eq->starts.load(), 2);
  // Through the source's float mix and back: within a step of the original.
  ExpectNear(TrackBytes(doc, 0), data);
  ExpectNear(TrackBytes(doc, 1), mono);
  // Both tracks must still be selected after being run one at a time.
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(0));
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(1));
}

TEST_F(PreviewWorkerTest, AFailingTrackCancelsTheWholeApplyAndLeavesNoFiles) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  Select(doc, {0, 1}, 0, 0);
  const size_t files = TempFileCount();
  eq->failInRun = 2;  // the first track passes, the second fails
  EXPECT_EQ(Run(&EffectPreviewWorker::SendApply), E_FAIL);
  EXPECT_TRUE(UndoClasses(doc).empty());
  // The second run did start, so the first track was already processed when the failure came.
  EXPECT_EQ(eq->starts.load(), 2);
  EXPECT_EQ(TempFileCount(), files);
  // Compared byte for byte, not within a step: the track must hold its original data, not a
  // processed copy.
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(PreviewWorkerTest, LearnAnalysesTheChosenChannelOfTheChosenTrackAndKeepsNothing) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  Select(doc, {0}, 0, 0);
  // Track 1 is not the selected one, which shows that learning follows the analysis track and not
  // the selection.
  worker.SetAnalysisTrack(1);
  worker.SetAnalysisChannel(0);
  const size_t files = TempFileCount();
  ASSERT_EQ(Run(&EffectPreviewWorker::SendLearn), S_OK);
  EXPECT_EQ(eq->TakeLog(), (Log{"channel 0", "mode 1"}));
  worker.SetAnalysisChannel(7);
  ASSERT_EQ(Run(&EffectPreviewWorker::SendLearn), S_OK);
  // A channel of 7 reaches the equalizer as 5, so the worker limits the index before passing it
  // on.
  EXPECT_EQ(eq->TakeLog(), (Log{"channel 5", "mode 1"}));
  EXPECT_EQ(TempFileCount(), files);
  EXPECT_TRUE(UndoClasses(doc).empty());
  // The dialog's selection is back.
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(0));
  EXPECT_FALSE(doc->GetEditTool()->IsTrackSelected(1));
}

TEST_F(PreviewWorkerTest, PreviewKeepsTheAnalysisAsItFoundIt) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  Select(doc, {0}, 0, 0);
  worker.PostPreview(progress_->hwnd);
  // Waits up to five seconds (1000 times 5 ms) for a first sample, so that the stop meets a
  // running preview.
  for (int i = 0; i < 1000 && eq->samples.load() == 0; ++i) Sleep(5);
  worker.StopGraph(0);
  worker.WaitReady();
  // The save must come before the mode changes and the restore after the run, or the dialog's
  // analysis would be lost.
  EXPECT_EQ(eq->TakeLog(), (Log{"save", "mode 0", "restore 1"}));
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(EffectHostTest, PreviewWorkerRefusesAnEffectBeforeItsGraphAndJobsWithoutAMultitrack) {
  EffectPreviewWorker worker;
  // This test uses the plain fixture, so its worker has not been started: the missing start is
  // reported before the null pointer, which gives E_POINTER only afterwards.
  EXPECT_EQ(worker.SetEffect(nullptr), E_UNEXPECTED);
  ASSERT_EQ(worker.Start(), S_OK);
  EXPECT_EQ(worker.SetEffect(nullptr), E_POINTER);
  worker.SendApply(nullptr);
  worker.WaitReady();
  // Failing HRESULTs are negative, so any failure code will do.
  EXPECT_LT(worker.Result(), 0);
}

}  // namespace
}  // namespace vs::effecthosttest
