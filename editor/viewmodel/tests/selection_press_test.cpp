// The selection tool's press, drag and drop rules without a window.
#include <gtest/gtest.h>

#include "editor/viewmodel/selection_press.h"
#include "editor/viewmodel/view_geometry.h"
#include "editor/viewmodel/wave_drop.h"
#include "table_view_source.h"

namespace {

// Mono, stereo, 5.1: rows 0 | 1 2 | 3 4 5 6 7 8.
const TrackChannelCounts kThree{1, 2, 6};

// The argument is samples per pixel. Below 1 the offset is half a sample's width less 3 pixels:
// 0.125 gives 8 / 2 - 3 = 1 and 0.5 gives 2 / 2 - 3 = -2. From 1 up it is 0.
TEST(SelectionPress, PixelOffset) {
  EXPECT_EQ(PressPixelOffset(4.0), 0);
  EXPECT_EQ(PressPixelOffset(1.0), 0);
  EXPECT_EQ(PressPixelOffset(0.125), 1);   // 8 pixels a sample
  EXPECT_EQ(PressPixelOffset(0.5), -2);    // 2 pixels a sample
  EXPECT_EQ(PressPixelOffset(1.0 / 64), 29);
}

TEST(SelectionPress, DropZonesOfStereoAndSixChannelTracks) {
  // Rows of 20 pixels with a one-pixel line between them: quarters of 5.
  auto rows = [](int n) {
    std::vector<ViewRect> out;
    for (int c = 0; c < n; ++c) out.push_back({0, 100 + 21 * c, 500, 120 + 21 * c});
    return out;
  };
  const struct {
    const char* name;
    // A zone is four times the row within the track plus the quarter. y = 131 is 10 pixels into
    // the second row, which starts at 121, so its quarter is 10 / 5 = 2 and its zone 4 + 2 = 6.
    int channels, y, zone;
    // In stereo only the outermost quarters, zones 0 and 7, take a single row. With six channels
    // it is the other way round: a row's outer quarters take the track and its middle ones the
    // row.
    RowSpan rows;  // for a press on the row under y
  } cases[] = {
      {"mono is always zone 0", 1, 117, 0, {0, 0}},
      {"stereo first row top quarter alone", 2, 101, 0, {1, 1}},
      {"stereo first row middle both", 2, 108, 1, {1, 2}},
      {"stereo first row bottom both", 2, 118, 3, {1, 2}},
      {"the line above the second row is its top", 2, 120, 4, {1, 2}},
      {"stereo second row middle both", 2, 131, 6, {1, 2}},
      {"stereo second row bottom quarter alone", 2, 138, 7, {2, 2}},
      {"six: top quarter takes the track", 6, 100 + 21 * 2 + 1, 8, {3, 8}},
      {"six: bottom quarter takes the track", 6, 100 + 21 * 4 + 18, 19, {3, 8}},
      {"six: a middle quarter takes the row", 6, 100 + 21 * 4 + 7, 17, {7, 7}},
      {"six: second middle quarter", 6, 100 + 21 * 0 + 11, 2, {3, 3}},
  };
  for (const auto& c : cases) {
    const int zone = DropZone(rows(c.channels), c.y);
    EXPECT_EQ(zone, c.zone) << c.name;
    // The first row of the track with this channel count in kThree; dividing the zone by 4 then
    // gives the row within the track.
    const int first = c.channels == 1 ? 0 : c.channels == 2 ? 1 : 3;
    const int row = first + zone / 4;
    EXPECT_EQ(ZoneRows(c.channels, zone, first, row), c.rows) << c.name;
  }
  // A miss gives the same 0 as the first row's top quarter, so the zone alone does not tell a
  // caller that y was outside.
  EXPECT_EQ(DropZone(rows(2), 400), 0) << "outside every row";
  EXPECT_EQ(DropZone(rows(2), 50), 0) << "above the first row";
}

TEST(SelectionPress, ShiftRowsAndRanges) {
  const struct {
    const char* name;
    int anchor, current, row;
    // The span keeps its direction, anchor first. From row 2 to row 5 the press leaves the stereo
    // track, so both tracks are taken whole, rows 1 to 8.
    RowSpan rows;
  } rowCases[] = {
      {"inside keeps", 3, 7, 5, {3, 7}},
      {"inside keeps the direction", 7, 3, 5, {7, 3}},
      {"below in the same track", 3, 4, 6, {3, 6}},
      {"below in another track takes whole tracks", 2, 2, 5, {1, 8}},
      {"above in the same track", 6, 8, 4, {4, 8}},
      {"above in another track", 4, 5, 0, {0, 8}},
      {"on the only row", 2, 2, 2, {2, 2}},
  };
  for (const auto& c : rowCases) EXPECT_EQ(ShiftRows(kThree, c.anchor, c.current, c.row), c.rows) << c.name;

  const struct {
    const char* name;
    int64_t start, end, p;
    // The end that stays comes first and the moved one second. 1300 is 300 from the start and 700
    // from the end, so the start moves and the result is {2000, 1300}.
    PressRange range;
  } rangeCases[] = {
      {"before keeps the larger end", 1000, 2000, 500, {2000, 500}},
      {"after keeps the smaller end", 2000, 1000, 2500, {1000, 2500}},
      {"at 30 % the start side moves", 1000, 2000, 1300, {2000, 1300}},
      {"at 70 % the end side moves", 2000, 1000, 1700, {1000, 1700}},
      {"empty range", 1500, 1500, 1200, {1500, 1200}},
  };
  for (const auto& c : rangeCases) EXPECT_EQ(ShiftRange(c.start, c.end, c.p), c.range) << c.name;
}

TEST(SelectionPress, ResizeMovesTheNearerEnd) {
  EXPECT_EQ(ResizeRange(1000, 2000, 1010), (PressRange{2000, 1010}));
  EXPECT_EQ(ResizeRange(1000, 2000, 1995), (PressRange{1000, 1995}));
  // Here the nearer end is the stored start, 2000. It moves to 2003, and the fixed 1000 goes
  // first.
  EXPECT_EQ(ResizeRange(2000, 1000, 2003), (PressRange{1000, 2003})) << "a range dragged leftwards";
  EXPECT_EQ(ResizeRange(1000, 2000, 1500), (PressRange{2000, 1500})) << "a tie moves the start";
}

TEST(SelectionPress, DragOverASecondTrackTakesWholeTracksAndBack) {
  // From the mono track down into the 5.1 one and back.
  DragRowRule mono(kThree, 0, 0, 0);
  ASSERT_TRUE(mono.Step(0));
  EXPECT_EQ(mono.Rows(), (RowSpan{0, 0}));
  ASSERT_TRUE(mono.Step(5));
  EXPECT_EQ(mono.Rows(), (RowSpan{0, 8}));
  EXPECT_TRUE(mono.MultiTrack());
  // The return value is left unchecked here; what counts is that another row of the same track
  // does not change the span.
  mono.Step(7);
  EXPECT_EQ(mono.Rows(), (RowSpan{0, 8})) << "any row of the 5.1 track keeps the span";
  ASSERT_TRUE(mono.Step(0));
  EXPECT_EQ(mono.Rows(), (RowSpan{0, 0}));
  EXPECT_FALSE(mono.MultiTrack());
  EXPECT_TRUE(mono.SpanEnded());

  // Upwards from the 5.1 track's middle: the span runs from its last row to the first track's top.
  DragRowRule six(kThree, 5, 5, 9);
  ASSERT_TRUE(six.Step(1));
  // An upward span is stored from bottom to top, so its first row, 8, is greater than its last.
  EXPECT_EQ(six.Rows(), (RowSpan{8, 1}));
  ASSERT_TRUE(six.Step(6));
  // Back in its own track the drag starts from the pressed row 5 again, not from the track's edge
  // that the wider span used.
  EXPECT_EQ(six.Rows(), (RowSpan{5, 6}));

  // A whole 5.1 track stays whole inside it; a stereo press in its middle keeps both rows.
  DragRowRule whole(kThree, 3, 8, 0);
  ASSERT_TRUE(whole.Step(5));
  EXPECT_EQ(whole.Rows(), (RowSpan{3, 8}));
  DragRowRule stereo(kThree, 1, 2, 2);
  ASSERT_TRUE(stereo.Step(1));
  EXPECT_EQ(stereo.Rows(), (RowSpan{1, 2}));

  // Below the last track rows go on as one-row tracks; the selection clamps them later.
  DragRowRule past(kThree, 1, 1, 0);
  ASSERT_TRUE(past.Step(11));
  // kThree ends at row 8, so row 11 lies three rows below it and is passed on unclamped.
  EXPECT_EQ(past.Rows(), (RowSpan{1, 11}));
}

// The first pair is the selection, the second the range it is compared with. A non-empty selection
// must really overlap it, while an empty one still counts when it stands exactly on the end.
TEST(SelectionPress, PlaybackGoesOnOnlyOverTheSelectedAudio) {
  EXPECT_TRUE(PlaybackGoesOn(100, 200, 0, 1000));
  EXPECT_TRUE(PlaybackGoesOn(900, 1200, 0, 1000));
  EXPECT_FALSE(PlaybackGoesOn(1000, 1200, 0, 1000)) << "touching the end is no overlap";
  EXPECT_FALSE(PlaybackGoesOn(10, 50, 100, 1000));
  EXPECT_TRUE(PlaybackGoesOn(1000, 1000, 0, 1000)) << "an empty selection at the end";
  EXPECT_FALSE(PlaybackGoesOn(1001, 1001, 0, 1000));
}

TEST(WaveDrop, TargetRowAndFirstTargetTrack) {
  // The stereo and 5.1 tracks dragged by the stereo's second row into a view of mono and stereo.
  const TrackChannelCounts target{1, 2};
  const WaveDropRule rule(kThree, {1, 2, 3, 4, 5, 6, 7, 8}, 2);
  EXPECT_EQ(rule.SourceTracks(), (std::vector<int>{1, 2}));
  EXPECT_EQ(rule.FirstTrack(), 1);
  EXPECT_EQ(rule.PressedTrack(), 1);
  const struct {
    const char* name;
    // The target has rows 0 to 2. For u = 40 the pressed row stops at 4; it is one below the first
    // dragged row, which so lands on 3, directly under the target.
    int u, row, track;
  } cases[] = {
      {"over the mono track: its only channel", 0, 0, 0},
      {"the stereo's second row", 2, 2, 1},
      {"at most as far below as the dragged rows reach", 40, 2 + 3 - 1, 2},
      {"just below the rows: a new track", 3, 3, 2},
  };
  for (const auto& c : cases) {
    // FirstTargetTrack takes the row that TargetRow returns, not the raw u, so the two are called
    // in this order.
    const int row = rule.TargetRow(target, c.u);
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(rule.FirstTargetTrack(target, row), c.track) << c.name;
  }
  // Pressed on the 5.1 track two tracks after the first dragged one: never above track 0.
  const WaveDropRule lower(kThree, {0, 3, 4, 5, 6, 7, 8}, 4);
  EXPECT_EQ(lower.TargetRow(target, 0), 3) << "the pressed track lands two tracks down, on a new one";
  // Row 3 is on new track 2, and the pressed track lies two below the first dragged one, so the
  // first lands on 2 - 2 = 0.
  EXPECT_EQ(lower.FirstTargetTrack(target, 3), 0);
  EXPECT_EQ(lower.FirstTargetTrack(target, 3 + 7), 2) << "past the dragged rows: the track count";
}

TEST(WaveDrop, MarksStandOverTargetTracksAndStackForNewOnes) {
  TableViewSource source;
  source.tracks.resize(2);
  source.tracks[0].channels = 1;
  source.length = 44100;
  ViewState state;
  // 100 samples per pixel, so the 44100 samples take 441 pixels and end inside the 800-pixel view.
  state.rawZoom = 64 * 100;
  const ViewGeometry g(source, state, 800, 600);
  const WaveDropRule rule(kThree, {1, 2, 3, 4, 5, 6, 7, 8}, 1);
  const int32_t x = g.GetTrackRowsRect(-1).left + 40;
  const std::vector<ViewRect> marks = DropMarkRects(g, kThree, rule, 1, x);
  ASSERT_EQ(marks.size(), 2u);
  const ViewRect stereo = g.GetTrackRowsRect(1);
  EXPECT_EQ(marks[0], (ViewRect{x, stereo.top, x + 1, stereo.bottom}));
  EXPECT_EQ(marks[1].top, g.GetTrackRowsRect(2).top) << "a new track's mark stands below the last track";
  // No target track exists here to measure, so the height comes from the six channels of the
  // dragged track.
  EXPECT_EQ(marks[1].Height(), 6 * g.GetRowHeight(2));
  EXPECT_TRUE(DropMarkRects(g, kThree, rule, 1, g.GetTrackRowsRect(-1).right + 3).empty()) << "outside the area";
}

TEST(WaveDrop, ChannelMaskOfALaterRow) {
  EXPECT_EQ(DropChannelMask(kThree, 2), 2L) << "the stereo track's second row";
  EXPECT_EQ(DropChannelMask(kThree, 1), 0L) << "a first row leaves the mask";
  // Row 5 is the 5.1 track's third channel, so bits 2 to 5 are set: 4 + 8 + 16 + 32 = 0x3C.
  EXPECT_EQ(DropChannelMask(kThree, 5), 0x3CL) << "5.1 from its third channel on";
  EXPECT_EQ(DropChannelMask(kThree, 9), 0L) << "below the rows";
}

}  // namespace
