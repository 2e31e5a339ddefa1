// The envelope edit mode over the real tracks reader and writer: entering it, the shapes of its
// spans, the apply as one undo step, a cancelled apply and the preview's saved envelopes.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/document/envelope_edit_operations.h"
#include "editor/document/tests/document_jobs_fixture.h"
#include "editor/document/track_graph.h"

namespace vs::documentjobstest {
namespace {

// Runs the envelope edit mode through the document's own commands and checks its spans, the audio
// it writes and the undo history. Each test makes a document, adds clip tracks, sets a selection
// and then calls OnEffectCommand, where 2012 gives edit mode 1 and 2013 gives mode 2. The
// selection and the handle commands come first, because entering the mode builds the spans from
// them. EndEnvelopeEdit(1) applies the spans and EndEnvelopeEdit(0) leaves without applying.
// Preview puts the spans on the tracks' volume envelopes for a time, so several tests count the
// points there.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);

class EnvelopeModeTest : public DocumentJobsTest {
 protected:
  // Gives 0 both for an envelope without points and for a track that has no such envelope, so a
  // test that relies on 0 must know that the track exists.
  static LONG VolumePoints(CQnMultiTrackDoc* document, LONG track) {
    IEnvelope* envelope = document->GetTrackEnvelope(track, 0);
    DWORD count = 0;
    if (envelope) envelope->GetPointCount(&count);
    return static_cast<LONG>(count);
  }
};

TEST_F(EnvelopeModeTest, WithoutASelectedTrackTheModeDoesNotStart) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 4410, 100));
  // An empty track list with an empty range: nothing is left for the mode to work on, so one
  // message box is expected and no state changes.
  Select(doc, {}, 0, 0);
  doc->OnEffectCommand(2012);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Effect"), std::string::npos) << boxes_[0];
  EXPECT_EQ(ViewOf(doc)->editMode, 0);
  EXPECT_TRUE(doc->EnvelopeSpans().empty());
  EXPECT_EQ(doc->GetRunningCommand(), 0);
}

TEST_F(EnvelopeModeTest, TwoTracksShareOneRangeAndTheCommandTogglesTheModeOff) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  // The clips cover [1000, 5000) and [3000, 7000). With an empty selection the range is the union
  // of the selected tracks, and its end is the last frame: 7000 - 1 = 6999.
  AddClipTrack(doc, 1, Constant(1, 4000, 100), 1000);
  AddClipTrack(doc, 1, Constant(1, 4000, 100), 3000);
  AddClipTrack(doc, 1, Constant(1, 4000, 100));
  Select(doc, {0, 1}, 0, 0);
  doc->OnEffectCommand(2013);
  EXPECT_EQ(ViewOf(doc)->editMode, 2);
  EXPECT_EQ(doc->GetRunningCommand(), 2013);
  ASSERT_EQ(doc->EnvelopeSpans().size(), 3u);
  for (LONG t : {0, 1}) {
    const EnvelopeSpanData* span = doc->GetEnvelopeSpan(t);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->rangeStart, 1000) << t;
    EXPECT_EQ(span->rangeEnd, 6999) << t;
    EXPECT_EQ(span->points, (std::vector<EnvelopePoint>{{1000, 1.0f}, {6999, 1.0f}})) << t;
  }
  // An unselected track still has an entry, which keeps the list index equal to the track index;
  // only an index past the last track gives null.
  EXPECT_FALSE(doc->GetEnvelopeSpan(2)->TakesPart());
  EXPECT_FALSE(doc->HasEnvelopeSpanPoints(2));
  EXPECT_EQ(doc->GetEnvelopeSpan(3), nullptr);

  doc->OnEffectCommand(2013);
  EXPECT_EQ(ViewOf(doc)->editMode, 0);
  EXPECT_TRUE(doc->EnvelopeSpans().empty());
  EXPECT_EQ(doc->GetRunningCommand(), 0);
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(EnvelopeModeTest, ASineFadeInHasItsNinetyInnerPointsAndAShortSpanOnlyItsEnds) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 4000, 100));
  Select(doc, {0}, 100, 281);  // end - start = 180
  doc->SetHandleCommands(1132, 1134);
  doc->OnEffectCommand(2012);
  const EnvelopeSpanData* span = doc->GetEnvelopeSpan(0);
  ASSERT_NE(span, nullptr);
  ASSERT_EQ(span->rangeEnd - span->rangeStart, 180);
  ASSERT_EQ(span->points.size(), 92u);
  EXPECT_EQ(span->points.front(), (EnvelopePoint{100, 0.0f}));
  EXPECT_EQ(span->points.back(), (EnvelopePoint{280, 1.0f}));
  // Inner points lie on each odd offset from 1 to 179, which makes 90, and the two ends bring the
  // total to 92.
  for (int t = 1, i = 1; t < 180; t += 2, ++i) {
    // The cast cuts toward zero, so levels are whole hundredths. At t = 1 the sine times 50 is
    // 49.99, cut to 49, and the level is 0.01; at t = 179 it is -49.99, cut to -49, and the level
    // is 0.99.
    const int level = 50 - static_cast<int>(std::sin((t * (1.0 / 180) + 0.5) * 3.1415926535) * 50);
    EXPECT_EQ(span->points[static_cast<size_t>(i)], (EnvelopePoint{100 + t, static_cast<float>(level * 0.01)})) << t;
  }

  // The first call leaves the mode and the one after Select enters it again, so that the spans are
  // built anew from the shorter selection.
  doc->OnEffectCommand(2012);
  Select(doc, {0}, 100, 103);  // end - start = 2
  doc->OnEffectCommand(2012);
  EXPECT_EQ(doc->GetEnvelopeSpan(0)->points, (std::vector<EnvelopePoint>{{100, 0.0f}, {102, 1.0f}}));
  // Reshaping works on the spans in place while the mode runs: the range stays at 100 to 102 and
  // only the levels swap.
  doc->ShapeFadeSpans(1133, 1135);
  EXPECT_EQ(doc->GetEnvelopeSpan(0)->points, (std::vector<EnvelopePoint>{{100, 1.0f}, {102, 0.0f}}));
}

TEST_F(EnvelopeModeTest, ApplyingALinearFadeInWritesTheSourceTimesTheEnvelopeAndUndoesInOneStep) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Constant(1, 6000, 12000);
  AddClipTrack(doc, 1, source, 200);
  Select(doc, {0}, 1200, 5200);
  doc->SetHandleCommands(1132, 1135);
  doc->OnEffectCommand(2012);
  ASSERT_EQ(ViewOf(doc)->editMode, 1);
  // The engine's own envelope value of each frame, from the span put on a track of its own.
  const EnvelopeSpanData span = *doc->GetEnvelopeSpan(0);
  doc->EndEnvelopeEdit(1);
  EXPECT_EQ(ViewOf(doc)->editMode, 0);
  EXPECT_EQ(doc->GetRunningCommand(), 0);
  ASSERT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  EXPECT_EQ(VolumePoints(doc, 0), 0) << "the track's own envelope is back";
  const std::vector<int16_t> out = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(out.size(), 6000u);
  IEnvelope* probe = doc->GetTrackEnvelope(0, 0);
  ASSERT_NE(probe, nullptr);
  // Span positions count from the start of the document, envelope positions from the start of the
  // track. The track starts at 200, so the span's first point at 1200 becomes 1000 and its last at
  // 5199 becomes 4999.
  for (const EnvelopePoint& point : span.points) probe->AddPoint(point.position - 200, point.value);
  // The selected range [1000, 5000) of the track is faded; the rest stays as it was.
  for (int64_t frame = 0; frame < 6000; ++frame) {
    float gain = 1.0f;
    probe->GetValueAt(frame, &gain);
    const bool inside = frame >= 1000 && frame < 5000;
    const int16_t expected = inside ? static_cast<int16_t>(std::lrint(12000.0f * gain)) : 12000;
    // One step of tolerance allows for a different rounding of the product; a gain of 0.5 would
    // give 6000.
    ASSERT_NEAR(out[static_cast<size_t>(frame)], expected, 1) << frame;
  }
  EXPECT_EQ(out[1000], 0);
  EXPECT_EQ(out[999], 12000);
  EXPECT_EQ(out[5999], 12000);
  // The probe is the track's own volume envelope, so its points must go before the track is
  // compared with its source again.
  probe->Clear();

  doc->OnEditUndo();
  EXPECT_EQ(TrackBytes(doc, 0), source);
}

TEST_F(EnvelopeModeTest, ACancelledApplyKeepsTheModeAndTheSpansAndRecordsNothing) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Constant(2, 44100, 5000));
  Select(doc, {0}, 0, 0);
  doc->OnEffectCommand(2013);
  const std::vector<EnvelopePoint> points = doc->GetEnvelopeSpan(0)->points;
  // Set before the apply, so that the progress reports a cancel while the work runs.
  app_->host.cancelProgress = TRUE;
  doc->EndEnvelopeEdit(1);
  EXPECT_EQ(ViewOf(doc)->editMode, 2);
  EXPECT_EQ(doc->GetRunningCommand(), 2013);
  ASSERT_NE(doc->GetEnvelopeSpan(0), nullptr);
  EXPECT_EQ(doc->GetEnvelopeSpan(0)->points, points);
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_EQ(VolumePoints(doc, 0), 0);
  EXPECT_TRUE(app_->reported.empty()) << "a cancel is silent";
  app_->host.cancelProgress = FALSE;
  doc->EndEnvelopeEdit(0);
  EXPECT_EQ(ViewOf(doc)->editMode, 0);
}

TEST_F(EnvelopeModeTest, TheHandleWindowDrivesTheDocumentWhileTheModeRunsAndLetsGoWhenItEnds) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 44100, 5000));
  Select(doc, {0}, 100, 1100);
  // The log entries name the edit mode and then the window's state, so "handlewindow:1:on" belongs
  // to command 2012.
  vs::doctest::CallLog& frame = app_->mainFrame.log;
  doc->OnEffectCommand(2012);
  EXPECT_EQ(frame.Count("handlewindow:1:on"), 1);
  HandleBarView* bar = app_->mainFrame.handleOperations;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar, doc->GetEnvelopeEditOperations());
  // The view's handle commands reach the same operations.
  EXPECT_EQ(ViewOf(doc)->handleOperations, static_cast<HandleModeOperations*>(doc->GetEnvelopeEditOperations()));
  EXPECT_EQ(bar->GetEditMode(), 1);
  // The bar's reset reshapes the spans; its choice is the document's.
  bar->SetHandleCommands(1133, 1135);
  UINT direction = 0, curve = 0;
  doc->GetHandleCommands(&direction, &curve);
  EXPECT_EQ(std::make_pair(direction, curve), std::make_pair(1133u, 1135u));
  bar->ResetHandles(1133, 1135);
  // The selection ends before 1100, so the last point lies at 1099.
  EXPECT_EQ(doc->GetEnvelopeSpan(0)->points, (std::vector<EnvelopePoint>{{100, 1.0f}, {1099, 0.0f}}));
  // Its Preview plays the spans and stops again.
  ASSERT_EQ(bar->StartPreview(), S_OK);
  EXPECT_TRUE(bar->IsPreviewRunning());
  EXPECT_EQ(VolumePoints(doc, 0), 2);
  bar->StopPreview();
  EXPECT_FALSE(doc->IsEnvelopePreviewRunning());
  EXPECT_EQ(VolumePoints(doc, 0), 0);
  // Clearing the log makes the counts below cover only the end of the mode.
  frame.Clear();
  doc->OnEffectCommand(2012);
  EXPECT_EQ(frame.Count("handlewindow:1:off"), 1);
  EXPECT_EQ(frame.Count("launcher:layout"), 1);
  EXPECT_EQ(ViewOf(doc)->handleOperations, nullptr);

  // A document closed in the mode ends it, so that no handle window is left over it.
  doc->OnEffectCommand(2013);
  EXPECT_EQ(frame.Count("handlewindow:2:on"), 1);
  doc->OnCloseDocument();
  EXPECT_EQ(frame.Count("handlewindow:2:off"), 1);
}

TEST_F(EnvelopeModeTest, ASecondPreviewReplacesTheFirstAndTheTracksKeepTheirOwnEnvelopes) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 44100, 5000));
  // A single point tells the track's own envelope from a span, which puts two points there.
  doc->GetTrackEnvelope(0, 0)->AddPoint(10, 0.25f);
  Select(doc, {0}, 0, 0);
  doc->OnEffectCommand(2012);
  ASSERT_EQ(doc->StartEnvelopePreview(), S_OK);
  TrackGraphIo* first = doc->GetPreviewWorker();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VolumePoints(doc, 0), 2) << "the span plays as the volume envelope";
  // Starting again without a stop must not save the first preview's span as the track's own
  // envelope; if it did, the stop below would leave two points instead of one.
  ASSERT_EQ(doc->StartEnvelopePreview(), S_OK);
  EXPECT_TRUE(doc->IsEnvelopePreviewRunning());
  EXPECT_EQ(VolumePoints(doc, 0), 2);
  doc->StopEnvelopePreview();
  EXPECT_FALSE(doc->IsEnvelopePreviewRunning());
  ASSERT_EQ(VolumePoints(doc, 0), 1);
  float value = 0;
  doc->GetTrackEnvelope(0, 0)->GetValueAt(10, &value);
  EXPECT_FLOAT_EQ(value, 0.25f) << "the track's own envelope survived both previews";
  doc->EndEnvelopeEdit(0);
}

}  // namespace
}  // namespace vs::documentjobstest
