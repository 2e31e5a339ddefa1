// The model over a real engine track: the peaks the stroke lists read through the track's peak
// reader, and an envelope loaded through the track's mix source.
#include <gtest/gtest.h>

#include "editor/viewmodel/envelope_points.h"
#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/viewmodel/waveform_strokes.h"
#include "engine/core/envelope_interfaces.h"
#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

ComPtr<ITrack> RampTrack(int64_t frames) {
  ComPtr<ITrack> track;
  EXPECT_EQ(CreateTrack("ramp", ClipFormat{44100, 16, 2}, track.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(track->InsertStreamInstance(MakeRamp(frames).Get(), 0, 0), S_OK);
  return track;
}

TEST(ViewModelOverTheEngine, StrokesReadTheTracksPeaks) {
  ComPtr<ITrack> track = RampTrack(4000);
  TableViewSource source;
  TableTrack row;
  row.channels = 2;
  row.data = {0, 4000};
  row.engine = track.Get();
  source.tracks = {row};
  source.length = 4000;
  ViewState state;
  state.rawZoom = 64 * 4;  // four frames per column
  state.scrollOrigin = 400;
  const ViewGeometry g(source, state, 802, 300);
  const TrackStrokes strokes = WaveformStrokes(g).Track(0, {0, 0, 802, 300});
  ASSERT_GE(strokes.readResult, 0);
  // The 800 columns, one left of the origin and one partial: the data goes on beyond them.
  EXPECT_EQ(strokes.entriesRead, 2u * 802u);
  ASSERT_EQ(strokes.rows.size(), 2u);
  const ViewRect r = g.GetChannelRect(0, 1);
  const ViewRect s{r.left, r.top + 2, r.right, r.bottom - 2};
  const WaveColumn& column = strokes.rows[1].columns.at(1);  // frames 400..403 of the right channel
  EXPECT_EQ(column.x, 1);
  EXPECT_EQ(column.y1, ValueToY(s, RampValue(400, 1), 1, 32768));
  EXPECT_EQ(column.y2, ValueToY(s, RampValue(403, 1), 1, 32768));

  // The plan reads what the engine's reader gives for it.
  HRESULT result = E_FAIL;
  const std::vector<PeakEntry> entries = ReadPeakEntries(track.Get(), strokes.plan, &result);
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(entries.at(2), (PeakEntry{RampValue(400, 0), RampValue(403, 0)}));
  EXPECT_TRUE(ReadPeakEntries(nullptr, strokes.plan, &result).empty());
  EXPECT_LT(result, 0);
}

// A reader kept for several paints, read at plans in any order, gives what a fresh reader gives
// for each: every read starts from its own seek.
TEST(ViewModelOverTheEngine, AKeptReaderReadAgainGivesWhatFreshReadersGive) {
  ComPtr<ITrack> track = RampTrack(40000);
  struct Plan {
    int64_t first;
    DWORD entries;
  } plans[] = {{400, 100}, {30000, 50}, {0, 10}, {396, 100}, {39990, 40}, {400, 100}, {12000, 600}};
  for (const DWORD step : {1u, 4u, 1024u}) {
    for (const LONG quick : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "step " << step << " quick " << quick);
      ComPtr<IPeakReader> kept;
      ASSERT_EQ(track->CreatePeakReader(kept.ReleaseAndGetAddressOf(), step, quick), S_OK);
      for (const Plan& p : plans) {
        SCOPED_TRACE(p.first);
        PeakFetchPlan plan;
        plan.valid = true;
        plan.step = step;
        plan.entries = 2 * p.entries;
        plan.first = p.first;
        plan.quick = quick;
        HRESULT fresh = E_FAIL, again = E_FAIL;
        const std::vector<PeakEntry> expected = ReadPeakEntries(track.Get(), plan, &fresh);
        EXPECT_EQ(ReadPeakEntriesFrom(kept.Get(), plan, &again), expected);
        EXPECT_EQ(again, fresh);
      }
    }
  }
  HRESULT result = S_OK;
  EXPECT_TRUE(ReadPeakEntriesFrom(nullptr, PeakFetchPlan{true}, &result).empty());
  EXPECT_LT(result, 0);
}

TEST(ViewModelOverTheEngine, AnEnvelopeLoadsFromTheMixSource) {
  ComPtr<ITrack> track = RampTrack(1000);
  ComPtr<ITrackMixSource> mix;
  ASSERT_EQ(track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IEnvelope> pan;
  ASSERT_EQ(mix->GetEnvelope(kEnvelopePanLeftRight, pan.ReleaseAndGetAddressOf()), S_OK);
  pan->InsertPoint(100, 0.5f);
  pan->InsertPoint(300, -0.25f);
  TableViewSource source;
  TableTrack row;
  row.data = {1000, 2000};
  row.engine = track.Get();
  source.tracks = {row};
  ViewState state;
  state.rawZoom = 64;
  const ViewGeometry g(source, state, 800, 300);
  EnvelopeEditorModel model(g, 0, kEnvelopePanLeftRight);
  model.LoadFromTrack(1000, 2000);
  EXPECT_EQ(model.points, (std::vector<EnvelopePoint>{{1100, 0.5f}, {1300, -0.25f}}));
  EnvelopeEditorModel frontRear(g, 0, kEnvelopePanFrontRear);
  frontRear.LoadFromTrack(1000, 2000);
  EXPECT_TRUE(frontRear.points.empty());
  source.tracks[0].engine = nullptr;
  model.LoadFromTrack(1000, 2000);
  EXPECT_TRUE(model.points.empty());
}

}  // namespace
