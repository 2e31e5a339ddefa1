// Stroke lists of channel rows: partial repaints that match a full one, sample points and
// strokes at high zoom, silenced tracks, channel order and labels, full scale and magnification,
// no-data areas with their grid, short selections, the pencil and short reads.
#include <gtest/gtest.h>

#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/viewmodel/waveform_strokes.h"

namespace {

// A repeatable ramp that climbs 37 per position and wraps at 20000, so for positions from 0 up the
// values run from -10000 to 9999. Each channel is shifted by 1000: position 2 gives 74 - 10000 =
// -9926 on channel 0 and -8926 on channel 1, which lets a test tell the channels apart.
int32_t Wave(int64_t p, int k) { return static_cast<int32_t>(((p * 37 + k * 1000) % 20000) - 10000); }

// Builds a source with one track whose data ends where the document ends, and with all its rows
// selected. The track must be in the table before SelectRows runs, because that call sizes the row
// flags from the channel counts.
TableViewSource OneTrack(int channels, SampleSpan data = {0, 1000000}) {
  TableViewSource source;
  source.length = data.end;
  TableTrack track;
  track.channels = channels;
  track.data = data;
  track.sample = Wave;
  source.tracks = {track};
  source.SelectRows(0, channels - 1);
  return source;
}

// Looks a row up by its row number, not by its place in the vector. The pointer refers into
// `strokes`, so that object must outlive it, and it is null when the row was not drawn.
const ChannelStrokes* RowOf(const TrackStrokes& strokes, int k) {
  for (const auto& row : strokes.rows) {
    if (row.row == k) return &row;
  }
  return nullptr;
}

// Draws the same two rows once in full and once through a narrow clip, then looks up each clipped
// column by its x in the full result. A column must not depend on where the repaint started, or
// scrolling and partial updates would leave seams.
TEST(WaveformStrokes, APartialRepaintMatchesTheFullOne) {
  // Raw zoom divided by 64 is the number of samples per pixel, so these are 4 samples per pixel, 4
  // pixels per sample, and one to one.
  for (int64_t raw : {256, 16, 64}) {
    TableViewSource source = OneTrack(2);
    ViewState state;
    state.rawZoom = raw;
    state.scrollOrigin = 4000;
    const ViewGeometry g(source, state, 800, 400);
    const WaveformStrokes strokes(g);
    const TrackStrokes full = strokes.Track(0, {0, 0, 800, 400});
    // The left edge falls inside a column when columns are 4 pixels wide: they start at 1 + 4j, so
    // 203 lies in the one that starts at 201.
    const ViewRect clip{203, 0, 401, 400};
    const TrackStrokes part = strokes.Track(0, clip);
    ASSERT_EQ(part.rows.size(), 2u);
    // Counts the comparisons so that the test can't pass by finding nothing to compare. The
    // smallest case is raw zoom 16, where 198 pixels hold about 49 columns in each of the two
    // rows, hence the limit of 90.
    size_t compared = 0;
    for (int k = 0; k < 2; ++k) {
      for (const WaveColumn& column : RowOf(part, k)->columns) {
        // The fetch reaches past the clip, so columns outside it may be present; they are not part
        // of the promise and are left out.
        if (column.x < clip.left || column.x >= clip.right) continue;
        const auto& all = RowOf(full, k)->columns;
        auto same = std::find_if(all.begin(), all.end(), [&](const WaveColumn& c) { return c.x == column.x; });
        ASSERT_NE(same, all.end()) << raw << " x " << column.x;
        EXPECT_EQ(*same, column) << raw << " x " << column.x;
        ++compared;
      }
    }
    EXPECT_GT(compared, 90u) << raw;
    // One column left of the clip is fetched, and no more than the clip's columns plus two.
    EXPECT_EQ(part.plan.first, 4000 + g.PixelToSample(clip.left - 1) - part.plan.step);
    // Entries count every channel of a column. With 1 pixel columns the 198 pixel clip needs 2 *
    // (198 + 2) = 400 entries, with 4 pixel columns 2 * (49 + 2) = 102.
    EXPECT_EQ(part.plan.entries, 2u * static_cast<DWORD>(clip.Width() / part.plan.width + 2));
  }
}

// At one eighth of a sample per pixel, with the sample level flag set, each column is a single
// point; at a quarter without the flag the columns are strokes joined to their neighbours.
TEST(WaveformStrokes, SamplePointsAtOneEighthStrokesAtOneQuarter) {
  TableViewSource source = OneTrack(1);
  ViewState state;
  // 8 / 64 is one eighth of a sample per pixel, so a sample is 8 pixels wide and its middle lies 4
  // pixels in.
  state.rawZoom = 8;
  state.sampleLevelZoom = true;
  state.scrollOrigin = 100;
  const ViewGeometry eighth(source, state, 800, 400);
  const TrackStrokes points = WaveformStrokes(eighth).Track(0, {0, 0, 800, 400});
  const auto& columns = points.rows.at(0).columns;
  ASSERT_GT(columns.size(), 10u);
  for (const WaveColumn& c : columns) {
    ASSERT_TRUE(c.point);
    EXPECT_EQ((c.x - 4 - 1) % 8, 0) << c.x;  // 4 pixels right of a column that starts at 1 + 8j
  }
  const ViewRect row = eighth.GetChannelRect(0, 0);
  // Entry 0 is the column left of the view, so entry 1 belongs to the scroll origin, sample 100,
  // whose value is 3700 - 10000 = -6300. The wave is placed in the row less 2 pixels at the top
  // and bottom.
  EXPECT_EQ(columns[1].y2, ValueToY({1, row.top + 2, 799, row.bottom - 2}, Wave(100, 0), 1, 32768));

  state.rawZoom = 16;
  state.sampleLevelZoom = false;
  const ViewGeometry quarter(source, state, 800, 400);
  const auto& strokes = WaveformStrokes(quarter).Track(0, {0, 0, 800, 400}).rows.at(0).columns;
  ASSERT_GT(strokes.size(), 10u);
  EXPECT_FALSE(strokes[5].point);
  EXPECT_EQ(strokes[5].x - strokes[4].x, 4);
  // The connector runs from this column's maximum to the previous column's minimum.
  EXPECT_EQ(strokes[5].toPreviousMinimum, (StrokeLine{strokes[5].x, strokes[5].y2, strokes[4].x, strokes[4].y1, 2}));
}

// Silencing changes the colours of background and wave and drops the selection pen, while the
// selection band keeps its place.
TEST(WaveformStrokes, ASilencedTrackDrawsGreyButKeepsItsBand) {
  TableViewSource source = OneTrack(2);
  source.tracks[0].silenced = true;
  source.selection.start = 10000;
  source.selection.end = 20000;
  ViewState state;
  // 100 samples per pixel puts the selection of 10000 to 20000 at x = 1 + 100 = 101 up to 1 + 200
  // = 201, the right edge being exclusive.
  state.rawZoom = 64 * 100;
  const ViewGeometry g(source, state, 800, 400);
  const TrackStrokes strokes = WaveformStrokes(g).Track(0, {0, 0, 800, 400});
  const ChannelStrokes& row = strokes.rows.at(0);
  EXPECT_EQ(row.background, 7);
  EXPECT_EQ(row.waveColour, 8);
  EXPECT_FALSE(row.selectionPen);
  EXPECT_EQ(row.selectionFill, (ViewRect{101, row.area.top, 201, row.area.bottom}));
  for (const WaveColumn& c : row.columns) EXPECT_EQ(c.colour, 8);

  // The same geometry is used again, so the silenced flag has to be read from the source at
  // drawing time and not when the geometry was built.
  source.tracks[0].silenced = false;
  const ChannelStrokes sounding = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  EXPECT_EQ(sounding.background, 1);
  // On a sounding track the columns inside the band switch to colour 1, the same number as the
  // background outside it. The column at 201 is already outside.
  for (const WaveColumn& c : sounding.columns) EXPECT_EQ(c.colour, c.x >= 101 && c.x < 201 ? 1 : 2) << c.x;
}

TEST(WaveformStrokes, ChannelOrderAndLabels) {
  TableViewSource six = OneTrack(6);
  // Indexed by view row and holding the data channel: row 1 shows channel 2 and row 5 shows
  // channel 3. Labels and colours must follow the channel and not the row.
  six.viewOrder = {0, 2, 1, 4, 5, 3};
  ViewState state;
  state.rawZoom = 64;
  const ViewGeometry g(six, state, 800, 2000);
  const TrackStrokes strokes = WaveformStrokes(g).Track(0, {0, 0, 800, 2000});
  ASSERT_EQ(strokes.rows.size(), 6u);
  const struct {
    int channel, colour;
    const char* label;
  } expected[] = {{0, 2, "Left"}, {2, 3, "Center"}, {1, 2, "Right"}, {4, 5, "Surround Left"}, {5, 5, "Surround Right"},
                  {3, 4, "Low Frequency Enhancement"}};
  for (int k = 0; k < 6; ++k) {
    const ChannelStrokes& row = strokes.rows[static_cast<size_t>(k)];
    EXPECT_EQ(row.channel, expected[k].channel) << k;
    EXPECT_EQ(row.waveColour, expected[k].colour) << k;
    EXPECT_EQ(row.label.text, expected[k].label) << k;
    EXPECT_TRUE(row.label.shown);
    // The label starts at the same 2 pixel inset as the wave area.
    EXPECT_EQ(row.label.rect.top, g.GetChannelRect(0, k).top + 2);
    // The row draws the entries of its data channel.
    EXPECT_EQ(row.columns.at(3).y2, ValueToY({1, g.GetChannelRect(0, k).top + 2, 799, g.GetChannelRect(0, k).bottom - 2},
                                              Wave(2, expected[k].channel), 1, 32768));
  }
  TableViewSource stereo = OneTrack(2);
  const ViewGeometry gs(stereo, state, 800, 400);
  const TrackStrokes pair = WaveformStrokes(gs).Track(0, {0, 0, 800, 400});
  EXPECT_EQ(pair.rows.at(0).label.text, "Left");
  EXPECT_EQ(pair.rows.at(1).label.text, "Right");
  EXPECT_EQ(pair.rows.at(0).label.rect.left, 4);
  // Turning the labels off takes effect through the existing geometry, since the option is asked
  // of the source on each drawing.
  stereo.labels = false;
  EXPECT_FALSE(WaveformStrokes(gs).Track(0, {0, 0, 800, 400}).rows.at(0).label.shown);
  // A track with one channel gets no label even though the option is on.
  TableViewSource mono = OneTrack(1);
  const ViewGeometry gm(mono, state, 800, 400);
  EXPECT_FALSE(WaveformStrokes(gm).Track(0, {0, 0, 800, 400}).rows.at(0).label.shown);
}

TEST(WaveformStrokes, FullScaleFillsTheRowAndMagnificationDoublesIt) {
  TableViewSource source = OneTrack(1);
  // 32 bit material is measured against 32768 like 16 bit, as the scale table below shows, so the
  // samples here are given in the 16 bit range.
  source.bits = 32;
  source.tracks[0].sample = [](int64_t p, int) { return p % 2 ? 32767 : -32768; };
  ViewState state;
  // Two samples per pixel, so each column holds one even and one odd position and thereby both
  // extremes.
  state.rawZoom = 128;
  const ViewGeometry g(source, state, 800, 400);
  const ChannelStrokes one = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  const ViewRect row = g.GetChannelRect(0, 0);
  EXPECT_EQ(one.columns.at(2).y2, row.top + 2);
  // The rectangle's bottom is exclusive and the wave area ends 2 pixels above it, so bottom - 3 is
  // the last pixel row the wave may use.
  EXPECT_EQ(one.columns.at(2).y1, row.bottom - 3);
  EXPECT_EQ(one.area, row);
  // The geometry is not rebuilt: the strokes must pick up the new magnification from the state.
  state.magnification = 2;
  const ChannelStrokes two = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  const int32_t centre = row.top + 2 + (row.Height() - 4) / 2;
  EXPECT_NEAR(centre - two.columns.at(2).y2, 2 * (centre - one.columns.at(2).y2), 1);
  // The tolerance of 1 covers truncation. With an inner height of 33, the lowest value lies 16.5,
  // cut to 16, below the centre at magnification 1, but 33 at magnification 2, not 32.
  EXPECT_NEAR(two.columns.at(2).y1 - centre, 2 * (one.columns.at(2).y1 - centre), 1);

  const struct {
    int bits;
    int32_t scale;
  } scales[] = {{8, 128}, {16, 32768}, {24, 8388608}, {32, 32768}, {0, 32768}};
  // A depth of 0 falls back to the 16 bit scale instead of giving 0, which would end up as a
  // divisor.
  for (const auto& c : scales) EXPECT_EQ(FullScale(c.bits), c.scale) << c.bits;
  const ViewRect r{0, 10, 100, 110};
  // The value 0 sits at the centre, 10 + 100 / 2 = 60, and y grows downward, so positive values
  // give smaller results.
  EXPECT_EQ(ValueToY(r, 0, 1, 32768), 60);
  EXPECT_EQ(ValueToY(r, 16384, 0, 0), 60 - 819200);  // zeros count as 1
  EXPECT_EQ(ValueToY(r, int64_t{1} << 40, 64, 1), INT32_MIN);
  EXPECT_EQ(ValueToY(r, -32768, 1, 32768), 110);
  // 50 * 3 * 32767 / 32768 is 149.995, cut to 149, which lands above the rectangle at -89. Values
  // outside the rectangle are not held to its edges.
  EXPECT_EQ(ValueToY(r, 32767, 3, 32768), 10 + 50 - 149);
  // Products past 64 bits still place the value, at the clamped edge.
  EXPECT_EQ(ValueToY(r, INT64_MAX / 4, 1000, 1), INT32_MIN);
  EXPECT_EQ(ValueToY(r, -(INT64_MAX / 4), 1000, 1), INT32_MAX);
  // The smallest 64 bit number has no positive counterpart, so it can't simply be negated on the
  // way to a pixel.
  EXPECT_EQ(ValueToY(r, INT64_MIN, 1, 1), INT32_MAX);
  EXPECT_EQ(ValueToY(r, int64_t{1} << 56, 1, 1), INT32_MIN);
  // The top edge would work out as 32768, one more than a 16 bit sample can hold, so the result
  // stops at 32767.
  EXPECT_EQ(YToValue(r, 10, 1, 32768), 32767);
  EXPECT_EQ(YToValue(r, 110, 1, 32768), -32768);
  // 35 is 25 pixels above the centre, half of the 50 pixel half height, which is 16384 unmagnified
  // and 8192 at magnification 2.
  EXPECT_EQ(YToValue(r, 35, 2, 32768), 8192);
  // A height of 1 has a half height of 0 in whole pixels; the answer is then 0 and no division by
  // it may happen.
  EXPECT_EQ(YToValue({0, 0, 100, 1}, 0, 1, 32768), 0);
}

// At 4 samples per pixel the data from 1000 to 2000 covers x = 1 + 250 = 251 up to 501. Columns
// belong inside that range, the no-data rectangles and the grid outside it.
TEST(WaveformStrokes, ColumnsBeforeTheDataAreSkippedAndTheGridStaysOutside) {
  TableViewSource source = OneTrack(1, {1000, 2000});
  source.length = 5000;
  source.ticks = {0, 0, 50};
  ViewState state;
  state.rawZoom = 256;
  const ViewGeometry g(source, state, 800, 400);
  const ChannelStrokes row = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  EXPECT_EQ(row.noDataBefore, (ViewRect{1, row.area.top, 251, row.area.bottom}));
  EXPECT_EQ(row.noDataAfter, (ViewRect{501, row.area.top, 799, row.area.bottom}));
  ASSERT_FALSE(row.columns.empty());
  EXPECT_EQ(row.columns.front().x, 251);
  EXPECT_LT(row.columns.back().x, 501);
  for (const GridLine& line : row.grid) {
    // 251 is the first data column and gets no line, while 501 is the first pixel after the data
    // and may have one.
    EXPECT_TRUE(line.x < 251 || line.x >= 501) << line.x;
    EXPECT_EQ(line.colour, (line.x - 1) % 500 == 0 ? 46 : 45) << line.x;
  }
  // Lines stand 50 pixels apart: 1, 51, 101, 151 and 201 before the data, then 501 to 751 after
  // it. Only 1 and 501 have the stronger colour 46.
  EXPECT_EQ(row.grid.size(), 5u + 6u);
  // An empty data range draws background, bands and lines only.
  TableViewSource empty = OneTrack(1, {0, 0});
  const ViewGeometry ge(empty, state, 800, 400);
  const ChannelStrokes nothing = WaveformStrokes(ge).Track(0, {0, 0, 800, 400}).rows.at(0);
  EXPECT_TRUE(nothing.columns.empty());
  EXPECT_FALSE(nothing.reference.empty());
}

TEST(WaveformStrokes, ReferenceLinesAndExtremeZooms) {
  TableViewSource source = OneTrack(1);
  ViewState state;
  state.rawZoom = 64;
  const ViewGeometry g(source, state, 800, 400);
  const ChannelStrokes row = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  // Row 8..45: borders at 7 and 46, a line at 45; inside 10..43 (h 33): the centre at 26, the
  // quarters at 18 and 34, and the edges 10 and 42.
  std::vector<std::pair<int32_t, int>> lines;
  // The lists are compared as a whole, so the drawing order counts as well as the positions.
  for (const ReferenceLine& line : row.reference) lines.emplace_back(line.y, line.colour);
  const int q = kInactiveCaptionTextColour;
  EXPECT_EQ(lines, (std::vector<std::pair<int32_t, int>>{{7, 11}, {46, 11}, {45, 20}, {26, 17}, {18, q}, {34, q}, {10, q}, {42, q}}));
  // A zoom beyond the reader's 32-bit block size and an origin near 2^62 draw without overflow.
  source.tracks[0].data = {0, int64_t{1} << 62};
  // A constant replaces Wave, whose product with 37 would overflow at positions near 2^61.
  source.tracks[0].sample = [](int64_t, int) { return 5; };
  // Each column costs the table up to 65536 sample calls, so the read is cut to 4 entries, which
  // on a mono track means 4 columns.
  source.peakLimit = 4;
  state.rawZoom = int64_t{1} << 40;
  state.scrollOrigin = int64_t{1} << 61;
  const ViewGeometry far(source, state, 800, 400);
  const TrackStrokes strokes = WaveformStrokes(far).Track(0, {0, 0, 800, 400});
  // Raw zoom 2^40 is 2^34 samples per pixel; the step is held at the largest 32 bit number instead
  // of wrapping.
  EXPECT_EQ(strokes.plan.step, 0xFFFFFFFFu);
  EXPECT_EQ(strokes.rows.at(0).columns.size(), 4u);
}

TEST(WaveformStrokes, AShortSelectionShowsTheColumnThatHoldsIt) {
  TableViewSource source = OneTrack(1);
  // Start lies after end on purpose: the band must come out the same for a selection dragged
  // backwards. At 100 samples per pixel both ends fall in column 2, so the band is x = 3 and is
  // widened to one pixel.
  source.selection.start = 260;
  source.selection.end = 250;
  ViewState state;
  state.rawZoom = 64 * 100;
  const ViewGeometry g(source, state, 800, 400);
  const ChannelStrokes row = WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0);
  EXPECT_EQ(row.selectionLeft, 3);
  EXPECT_EQ(row.selectionRight, 4);
  // A row that is not selected has no band.
  source.SelectRows(1, 1);
  EXPECT_FALSE(WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0).selected);
}

TEST(WaveformStrokes, ThePencilAndShortOrFailedReads) {
  TableViewSource source = OneTrack(1);
  // The selection start gives the pencil its column: at 4 samples per pixel, sample 40 is column
  // 10.
  source.selection.start = source.selection.end = 40;
  ViewState state;
  state.rawZoom = 64 * 4;
  const ViewGeometry g(source, state, 800, 400);
  // 20000 is beyond what Wave can return, so the pencil's column can't match by chance. It
  // replaces both minimum and maximum, which makes the column flat.
  const ChannelStrokes drawn = WaveformStrokes(g, PencilState{0, 20000}).Track(0, {0, 0, 800, 400}).rows.at(0);
  const ViewRect s{1, g.GetChannelRect(0, 0).top + 2, 799, g.GetChannelRect(0, 0).bottom - 2};
  EXPECT_EQ(drawn.columns.at(10).y1, ValueToY(s, 20000, 1, 32768));
  EXPECT_EQ(drawn.columns.at(10).y2, drawn.columns.at(10).y1);
  EXPECT_NE(drawn.columns.at(9).y1, drawn.columns.at(10).y1);

  source.peakLimit = 7;
  // A read that delivers fewer entries than planned is no error: the 7 columns that arrived are
  // drawn.
  EXPECT_EQ(WaveformStrokes(g).Track(0, {0, 0, 800, 400}).rows.at(0).columns.size(), 7u);
  source.peakLimit = -1;
  const TrackStrokes failed = WaveformStrokes(g).Track(0, {0, 0, 800, 400});
  EXPECT_LT(failed.readResult, 0);
  EXPECT_TRUE(failed.rows.at(0).columns.empty());
  // After a failed read the row is still listed with its background, only without a wave.
  EXPECT_EQ(failed.rows.at(0).background, 1);
  // No zoom yet: nothing is fetched or stroked.
  state.rawZoom = -1;
  const ViewGeometry unset(source, state, 800, 400);
  const TrackStrokes none = WaveformStrokes(unset).Track(0, {0, 0, 800, 400});
  EXPECT_FALSE(none.plan.valid);
  EXPECT_TRUE(none.rows.at(0).columns.empty());
}

}  // namespace
