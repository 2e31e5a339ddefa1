// Hit codes and cursors of the track pane, the cursor line and the data bar; the overview pane,
// the group button, the ruler gap toggle, the play-cursor overlay and the status texts.
#include <gtest/gtest.h>

#include "editor/viewmodel/small_panes.h"
#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/viewmodel/track_pane_hits.h"

namespace {

// Two stereo tracks with markers and spectrum, data from 1000 to 9000, at 4 samples per pixel.
struct HitFixture {
  // The tests change these two after building a ViewGeometry from them and expect the new values
  // to count, so the fixture has to outlive the geometry.
  TableViewSource source;
  ViewState state;
  HitFixture() {
    TableTrack track;
    track.channels = 2;
    track.data = {1000, 9000};
    // Odd positions hold 16384, half of the 32768 full scale, and even ones 0, so the expected
    // value follows from the position alone.
    track.sample = [](int64_t p, int) { return static_cast<int32_t>(p % 2 ? 16384 : 0); };
    source.tracks = {track, track};
    source.length = 9000;
    source.options = {kOptionMarkers, kOptionSpectrum, kOptionVolumeEnvelope, kOptionPanLeftRight, kOptionPanFrontRear};
    // These are the first track's two rows; the second track stays unselected, which the case at y
    // = 140 relies on.
    source.SelectRows(0, 1);
    // rawZoom counts 64ths of a sample per pixel, so 256 / 64 gives the 4 samples per pixel behind
    // the expected columns.
    state.rawZoom = 256;
  }
  // Plain x ranges take the place of drawn curves, so a case picks the answer it wants by its
  // column: 7 is a point, 6 a segment and 0 a miss.
  HitProbes Probes() const {
    HitProbes probes;
    // The -1 says that track 1 has no span, and the hit test goes on to the ordinary codes. A 0 is
    // a span that was missed, which ends in kHitNone.
    probes.span = [](int track, int32_t x, int32_t) { return track == 1 ? -1 : x < 100 ? 7 : x < 200 ? 6 : 0; };
    // Type 1 is the left-right pan, type 2 front-rear. Type 2 answers at every x, so at x = 20
    // both respond and the case shows that pan is taken first.
    probes.envelope = [](int, int type, int32_t x, int32_t) { return type == 2 ? 7 : type == 1 && x < 50 ? 6 : 0; };
    probes.marker = [](int, int32_t x, int32_t) { return x < 300; };
    return probes;
  }
};

TEST(TrackPaneHits, EveryCodeFromAConstructedState) {
  HitFixture f;
  // Track 0: top bar 0..8, lane 8..28, rows 28..65 and 66..103, spectrum 104..123; track 1 at 105.
  const struct {
    const char* name;
    // With 0 the span has no say: the case at x = 121 expects kHitRow although the probe would
    // answer 6 there.
    int editMode;
    bool mix;
    // At 4 samples per pixel 400 stands at column 1 + 100 = 101 and 600 at 151, and an edge is
    // still caught a few pixels away, at 104 and 147. For 400 to 412 the columns are 101 and 104,
    // so x = 102 is near both and the end is taken.
    int64_t selStart, selEnd;
    int x, y, code;
  } cases[] = {
      {"nothing under it", 0, false, 0, 0, 400, 2000, kHitNone},
      {"left edge", 0, false, 0, 0, 0, 40, kHitNone},
      {"right edge", 0, false, 0, 0, 798, 40, kHitNone},
      {"row", 0, false, 0, 0, 400, 40, kHitRow},
      {"line between rows", 0, false, 0, 0, 400, 65, kHitNone},
      {"marker lane", 0, false, 0, 0, 400, 10, kHitMarkerLane},
      {"marker", 0, false, 0, 0, 250, 10, kHitMarker},
      {"spectrum", 0, false, 0, 0, 400, 104, kHitSpectrum},
      {"top bar over data", 0, false, 0, 0, 400, 3, kHitTopBarData},
      {"top bar before data", 0, false, 0, 0, 100, 3, kHitNone},
      {"selection start", 0, false, 400, 600, 1 + 100 + 3, 40, kHitSelectionStart},
      {"selection end", 0, false, 400, 600, 1 + 150 - 4, 40, kHitSelectionEnd},
      {"end wins", 0, false, 400, 412, 1 + 101, 40, kHitSelectionEnd},
      {"inside the selection", 0, false, 400, 600, 1 + 120, 40, kHitRow},
      {"selection on a row not selected", 0, false, 400, 600, 1 + 100, 140, kHitRow},
      {"span point", 1, false, 0, 0, 50, 40, kHitSpanPoint},
      {"span segment", 2, false, 0, 0, 150, 40, kHitSpanSegment},
      {"span missed", 2, false, 0, 0, 400, 40, kHitNone},
      {"no span: ordinary codes", 2, false, 0, 0, 400, 140, kHitRow},
      {"second track's top bar", 0, false, 0, 0, 400, 108, kHitTopBarData},
      {"pan segment wins over front-rear", 0, true, 0, 0, 20, 40, kHitPanSegment},
      {"front-rear point in 5.1", 0, true, 0, 0, 400, 40, kHitFrontRearPoint},
      {"envelopes without the mix option", 0, false, 0, 0, 20, 40, kHitRow},
  };
  for (const auto& c : cases) {
    f.state.editMode = c.editMode;
    f.source.mix = c.mix;
    f.source.outputs = 6;
    f.source.selection.start = c.selStart;
    f.source.selection.end = c.selEnd;
    const ViewGeometry g(f.source, f.state, 800, 2000);
    // Starting at 1 makes the reset visible: a 0 afterwards can only have been written by HitTest.
    int press = 1;
    EXPECT_EQ(TrackPaneHits(g, f.Probes()).HitTest(c.x, c.y, &press), c.code) << c.name;
    // Press code 1 is reset once the envelopes and the span had their turn.
    if (!IsEnvelopeOrSpanCode(c.code) && c.code != kHitNone) EXPECT_EQ(press, 0) << c.name;
  }
  // Front-rear is neither drawn nor hit in a stereo document.
  f.state.editMode = 0;
  f.source.mix = true;
  // The probe still answers 7 for front-rear at x = 400, so the row code below comes from the
  // output count.
  f.source.outputs = 2;
  f.source.selection = {};
  const ViewGeometry g(f.source, f.state, 800, 2000);
  int press = 0;
  EXPECT_EQ(TrackPaneHits(g, f.Probes()).HitTest(400, 40, &press), kHitRow);
  // The top bar over data needs an editable document.
  f.source.canEdit = false;
  // g was built while the document was editable, so the flag has to be read later than the
  // geometry's construction.
  EXPECT_EQ(TrackPaneHits(g, f.Probes()).HitTest(400, 3, &press), kHitNone);
}

TEST(TrackPaneHits, ThePencilBoxAtOneEighth) {
  HitFixture f;
  f.source.selection = {};
  f.source.SelectRows(0, 0);
  // 8 / 64 is an eighth of a sample per pixel, which makes a sample 8 pixels wide.
  f.state.rawZoom = 8;
  f.state.sampleLevelZoom = true;
  f.state.scrollOrigin = 2000;
  const ViewGeometry g(f.source, f.state, 800, 2000);
  const TrackPaneHits hits(g, {});
  // Sample 2001 (value 16384) stands at x = 1 + 8, its point 4 pixels right; row 28..65.
  const ViewRect inner{1, 30, 799, 63};
  const int32_t y0 = ValueToY(inner, 16384, 1, 32768);
  int press = 0;
  EXPECT_EQ(hits.HitTest(9 + 4, y0, &press), kHitPencil);
  EXPECT_EQ(press, 1);
  // The box around the point at x = 13 is half-open: 16 already misses while 10 still hits, and y0
  // + 3 misses while y0 - 3 hits.
  EXPECT_EQ(hits.HitTest(9 + 4 + 3, y0, &press), kHitRow);
  EXPECT_EQ(press, 0);
  EXPECT_EQ(hits.HitTest(9 + 1, y0 - 3, &press), kHitPencil);
  EXPECT_EQ(hits.HitTest(9 + 1, y0 + 3, &press), kHitRow);
  // Before the track's data the pencil does not take the point.
  f.state.scrollOrigin = 0;
  const ViewGeometry before(f.source, f.state, 800, 2000);
  // With the origin at 0 the same column shows sample 1. It is odd too, so its point has the same
  // y; it is refused because 1 lies before the data start of 1000.
  EXPECT_EQ(TrackPaneHits(before, {}).HitTest(9 + 4, ValueToY(inner, 16384, 1, 32768), &press), kHitRow);
  // The pencil's own value wins on its row.
  EXPECT_EQ(TrackPaneHits(g, {}, PencilState{0, -77}).GetChannelValue(0, 2001), -77);
  EXPECT_EQ(TrackPaneHits(g, {}).GetChannelValue(0, 2001), 16384);
  // The pointer is moved by half a sample's width less 3 pixels, here 8 / 2 - 3 = 1.
  EXPECT_EQ(hits.MouseMoveX(100), 100 + 4 - 3);
}

TEST(TrackPaneHits, CursorsOfTheCodes) {
  const struct {
    // A press code of 1 turns the row's cursor into a cross, but the data bar keeps its hand and
    // the volume point its own cursor.
    int code, press;
    bool edit;
    PaneCursor cursor;
  } cases[] = {
      {kHitNone, 0, false, PaneCursor::kDefault},          {kHitRow, 0, false, PaneCursor::kDefault},
      {kHitSpectrum, 0, false, PaneCursor::kDefault},      {kHitTopBarData, 0, false, PaneCursor::kHandOffset},
      {kHitMarker, 0, false, PaneCursor::kUpArrow},        {kHitMarker, 0, true, PaneCursor::kDefault},
      {kHitPencil, 1, false, PaneCursor::kCross},          {kHitSelectionStart, 0, false, PaneCursor::kSizeWestEast},
      {kHitSelectionEnd, 0, false, PaneCursor::kSizeWestEast}, {kHitSpanSegment, 0, false, PaneCursor::kCross},
      {kHitSpanPoint, 0, false, PaneCursor::kSizeAll},     {kHitVolumePoint, 1, false, PaneCursor::kSizeAll},
      {kHitFrontRearSegment, 0, false, PaneCursor::kCross}, {kHitRow, 1, false, PaneCursor::kCross},
      {kHitTopBarData, 1, false, PaneCursor::kHandOffset},
  };
  for (const auto& c : cases) EXPECT_EQ(CursorForCode(c.code, c.press, c.edit), c.cursor) << c.code << " " << c.press;
}

TEST(TrackPaneHits, TheCursorLineAndTheDataBar) {
  HitFixture f;
  // The line needs an empty range; at 2000 it stands 2000 / 4 = 500 pixels into the view.
  f.source.selection.start = f.source.selection.end = 2000;
  const ViewGeometry g(f.source, f.state, 800, 2000);
  CursorLineState line = TrackPaneHits(g, {}).UpdateCursor(true);
  EXPECT_EQ(line.action, CursorLineState::kShow);
  EXPECT_EQ(line.x, 1 + 500);
  EXPECT_EQ(TrackPaneHits(g, {}).UpdateCursor(false).action, CursorLineState::kHide);
  EXPECT_EQ(TrackPaneHits(g, {}, PencilState{0, 1}).UpdateCursor(true).action, CursorLineState::kHide);
  f.source.selection.end = 3000;
  EXPECT_EQ(TrackPaneHits(g, {}).UpdateCursor(true).action, CursorLineState::kHide);
  f.source.selection.end = 2000;
  f.state.editMode = 1;
  // Edit mode answers neither show nor hide, so a caller must not treat kUnchanged as kHide.
  EXPECT_EQ(TrackPaneHits(g, {}).UpdateCursor(true).action, CursorLineState::kUnchanged);
  f.state.editMode = 0;
  f.state.playbackEnded = false;
  EXPECT_EQ(TrackPaneHits(g, {}).UpdateCursor(true).action, CursorLineState::kHide);

  // Data 1000..9000 at 4 per pixel: 1 + 250 to 1 + 2250, its length a multiple of 4.
  DataBar bar = TrackPaneHits(g, {}).TopBarDataBar(0, 0, 0);
  EXPECT_EQ(bar.rect, (ViewRect{251, 1, 2251, 5}));
  f.source.tracks[0].data = {1000, 9001};
  bar = TrackPaneHits(g, {}).TopBarDataBar(0, 400, kHitTopBarData);  // during an offset drag
  // The offset of 400 samples moves the bar by 100 pixels, from 251 to 351. The length of 8001 is
  // rounded up to 8004, which is 2001 pixels and ends at 2352.
  EXPECT_EQ(bar.rect, (ViewRect{351, 1, 2352, 5}));
  EXPECT_TRUE(bar.pressed);
  f.source.tracks[0].data = {int64_t{1} << 62, (int64_t{1} << 62) + 100};
  bar = TrackPaneHits(g, {}).TopBarDataBar(0, 0, 0);
  // 2^62 / 4 does not fit an int32_t, so the column is held at the maximum instead of wrapping
  // round into the view.
  EXPECT_EQ(bar.rect.left, INT32_MAX);
  f.source.tracks[0].data = {5, 5};
  EXPECT_FALSE(TrackPaneHits(g, {}).TopBarDataBar(0, 0, 0).shown);
}

TEST(SmallPanes, OverviewBars) {
  TableViewSource source;
  source.length = 3200;
  ViewState state;
  state.rawZoom = 256;  // 800 pixels show exactly 3200 samples
  const ViewGeometry g(source, state, 802, 400);
  const ViewRect client{0, 0, 403, 27};
  OverviewBars bars = LayoutOverview(client, g);
  ASSERT_TRUE(bars.shown);
  EXPECT_EQ(bars.inner, (ViewRect{1, 5, 401, 25}));
  // 3200 samples take 200 pixels, so the positions below are scaled at 16 samples per pixel.
  EXPECT_EQ(bars.data, (ViewRect{1, 5, 201, 25}));  // half the inner width
  EXPECT_EQ(bars.visible, (ViewRect{1, 7, 201, 23}));
  EXPECT_EQ(bars.selection, (ViewRect{1, 6, 2, 24}));  // a 1-pixel cursor at 0
  // While the selection is empty its bar follows the play position: 1 + 1600 / 16 = 101.
  state.playPosition = 1600;
  EXPECT_EQ(LayoutOverview(client, g).selection, (ViewRect{101, 6, 102, 24}));
  source.selection.start = 3200;
  source.selection.end = 1600;
  // The range runs backwards, and the bar puts its ends in order: 1600 gives 101 and 3200 gives
  // 201.
  EXPECT_EQ(LayoutOverview(client, g).selection, (ViewRect{101, 6, 201, 24}));
  source.length = 0;
  EXPECT_FALSE(LayoutOverview(client, g).shown);
}

TEST(SmallPanes, GroupButtonAndRulerGapToggle) {
  const GroupButton idle = LayoutGroupButton({0, 0, 120, 24}, {96, 14}, false, false);
  EXPECT_EQ(idle.rect, (ViewRect{120 - 12 - 14, 8, 106, 22}));
  EXPECT_EQ(idle.cell, 0);
  EXPECT_EQ(LayoutGroupButton({0, 0, 120, 24}, {96, 14}, true, true).cell, 6);
  EXPECT_EQ(LayoutGroupButton({0, 0, 120, 24}, {96, 14}, false, true).cell, 2);

  SelectionInput selection;
  selection.previousAnchor = 3;
  selection.previousCurrent = 1;
  RowToggle toggle = RulerGapToggle(selection);
  EXPECT_EQ(toggle.first, 0);
  // A last row of -1 comes together with allRows, so the pair must not be read as an ordinary
  // range.
  EXPECT_EQ(toggle.last, -1);
  EXPECT_TRUE(toggle.allRows);
  selection.allRows = true;
  // The rows kept as anchor 3 and current 1 come back in ascending order, 1 to 3.
  toggle = RulerGapToggle(selection);  // the second click goes back
  EXPECT_EQ(toggle.first, 1);
  EXPECT_EQ(toggle.last, 3);
  EXPECT_FALSE(toggle.allRows);
}

TEST(SmallPanes, PlayCursorOverlayRowsAndColumns) {
  TableViewSource source;
  source.tracks = {{2}, {2}};
  source.SelectRows(0, 3);
  source.selection.rowFlags[1] = false;
  ViewState state;
  state.rawZoom = 640;  // 10 samples per pixel
  const ViewGeometry g(source, state, 800, 400);
  PlayCursorOverlay overlay;
  // The result is 4 although three rows are listed, so it must not be taken for the size of
  // Rows().
  EXPECT_EQ(overlay.RebuildRows(source.selection), 4);
  EXPECT_EQ(overlay.Rows(), (std::vector<int>{0, 2, 3}));
  overlay.shown = true;
  EXPECT_TRUE(overlay.Move(g, 1000));
  // 1009 / 10 falls in column 100 just as 1000 does. A refused move leaves drawnPosition alone;
  // 1010 reaches column 101 and is accepted.
  EXPECT_FALSE(overlay.Move(g, 1009));  // the same column
  EXPECT_EQ(overlay.drawnPosition, 1000);
  EXPECT_TRUE(overlay.Move(g, 1010));
  const auto rects = overlay.Draw(g, {0, 0, 800, 400});
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (ViewRect{1 + 101, 8, 1 + 102, 45}));
  bool erase = false;
  // Rows 0, 2 and 3 are still flagged, but an unselected current row empties the overlay, and
  // erase reports that the earlier drawing has to go.
  source.selection.currentRow = 1;  // not selected: no rows
  EXPECT_EQ(overlay.RebuildRows(source.selection, &erase), 0);
  EXPECT_TRUE(erase);
  EXPECT_TRUE(overlay.Rows().empty());
  EXPECT_TRUE(overlay.Draw(g, {0, 0, 800, 400}).empty());
}

TEST(SmallPanes, StatusTexts) {
  TableViewSource source;
  ViewState state;
  const struct {
    // From 64 up the factor is cut to a whole number: 3.7 * 64 is stored as 236, about 3.69, and
    // shows x3. Below 64 it is rounded to two decimals: 1 / 64 = 0.0156 shows x0.02.
    int64_t raw;
    const char* text;
  } zooms[] = {{32, " x0.50"}, {int64_t(3.7 * 64), " x3"}, {64, " x1"}, {131072, " x2048"}, {1, " x0.02"}};
  for (const auto& c : zooms) {
    state.rawZoom = c.raw;
    EXPECT_EQ(ZoomStatusText(ViewGeometry(source, state, 800, 400)), c.text) << c.raw;
  }
  EXPECT_EQ(FormatStatusText(44100, 16, "Stereo"), " 44,100Hz 16Bit Stereo");
  EXPECT_EQ(FormatStatusText(8000, 8, "Stereo"), " 8,000Hz 8Bit Stereo");
  EXPECT_EQ(FormatStatusText(800, 16, "Multichannel"), " 800Hz 16Bit Multichannel");
  EXPECT_EQ(FormatStatusText(0, 32, "Stereo"), " 0Hz 32Bit Stereo");
  // Trailing blanks are cut, so a label of nothing but blanks becomes empty.
  EXPECT_EQ(TrackLabelStatusText("Vocals   "), "Vocals");
  EXPECT_EQ(TrackLabelStatusText("   "), "");
}

}  // namespace
