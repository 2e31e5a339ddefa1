// The view's geometry worked out by hand: row heights and pitches, every rectangle of a mono,
// a stereo and a 5.1 track at three amplitude zooms, the y searches at band edges, the
// conversions, the repaint spans and the 15 panes.
#include <gtest/gtest.h>

#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/viewmodel/view_geometry.h"

namespace {

// One, two and six channels make nine rows counted over all tracks: row 0, rows 1 and 2, and rows
// 3 to 8. The tests below use these row numbers.
TableViewSource ThreeTracks(bool markers, bool spectrum) {
  TableViewSource source;
  source.tracks = {{1}, {2}, {6}};
  if (markers) source.options.insert(kOptionMarkers);
  if (spectrum) source.options.insert(kOptionSpectrum);
  return source;
}

// The 105 pixels are a top bar of 8, a marker lane of 20, two rows of 37 with a line between them,
// and 2 more below. A minimized track ignores the amplitude zoom, so its height stays the same at
// 4 and 16.
TEST(ViewGeometry, AStereoTrackWithMarkersIs105PixelsMinimizedOrNot) {
  TableViewSource source;
  source.tracks = {{2}};
  source.options.insert(kOptionMarkers);
  ViewState state;
  for (int zoom : {1, 4, 16}) {
    state.amplitudeZoom = zoom;
    source.tracks[0].minimized = true;
    EXPECT_EQ(ViewGeometry(source, state, 800, 600).GetTrackRect(0).Height(), 105) << zoom;
  }
  state.amplitudeZoom = 1;
  source.tracks[0].minimized = false;
  EXPECT_EQ(ViewGeometry(source, state, 800, 600).GetTrackRect(0).Height(), 105);
}

// A row is 32 pixels times the zoom plus 5 high: 37, 133 and 517. A track takes 9 pixels, the lane
// and one row height plus 1 per channel, so the mono track with markers is 9 + 20 + 38 = 67 high
// and the next one starts there.
TEST(ViewGeometry, EveryRectangleOfThreeTracks) {
  struct Case {
    int zoom;
    bool markers, spectrum;
    int h;                // row height
    int tops[3];          // track tops
    ViewRect stereoRows;  // rows of track 1
    ViewRect lastRow;     // channel 5 of track 2
    ViewRect spectrumOfStereo;
  };
  // The spectrum starts one pixel below the rows and takes half a row height rounded up, 19 of 37
  // or 259 of 517. Turning it on leaves the track tops as they were; when off, its rectangle has
  // no height but keeps its place.
  const Case cases[] = {
      {1, true, false, 37, {0, 67, 172}, {1, 95, 799, 170}, {1, 200 + 5 * 38, 799, 200 + 5 * 38 + 37}, {1, 171, 799, 171}},
      {1, true, true, 37, {0, 67, 172}, {1, 95, 799, 170}, {1, 390, 799, 427}, {1, 171, 799, 190}},
      {1, false, true, 37, {0, 47, 132}, {1, 55, 799, 130}, {1, 140 + 190, 799, 140 + 227}, {1, 131, 799, 150}},
      {4, true, false, 133, {0, 163, 460}, {1, 191, 799, 458}, {1, 488 + 5 * 134, 799, 488 + 5 * 134 + 133}, {1, 459, 799, 459}},
      {16, false, true, 517, {0, 527, 1572}, {1, 535, 799, 1570}, {1, 1580 + 5 * 518, 799, 1580 + 5 * 518 + 517},
       {1, 1571, 799, 1571 + 259}},
  };
  for (const Case& c : cases) {
    TableViewSource source = ThreeTracks(c.markers, c.spectrum);
    ViewState state;
    state.amplitudeZoom = c.zoom;
    const ViewGeometry g(source, state, 800, 600);
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " markers " << c.markers << " spectrum " << c.spectrum);
    const int lane = c.markers ? 20 : 0;
    EXPECT_EQ(g.GetRowHeight(1), c.h);
    for (int t = 0; t < 3; ++t) {
      const ViewRect track = g.GetTrackRect(t);
      EXPECT_EQ(track.top, c.tops[t]) << t;
      EXPECT_EQ(track.left, 0);
      EXPECT_EQ(track.right, 799);
      EXPECT_EQ(g.GetTrackTopBarRect(t), (ViewRect{1, c.tops[t], 799, c.tops[t] + 8}));
      EXPECT_EQ(g.GetMarkerLaneRect(t), (ViewRect{1, c.tops[t] + 8, 799, c.tops[t] + 8 + lane}));
      EXPECT_EQ(g.GetVisibleTrackRect(t), track.Intersect({0, 0, 799, 600}));
    }
    EXPECT_EQ(g.GetTrackRect(2).bottom, c.tops[2] + 9 + lane + 6 * (c.h + 1));
    EXPECT_EQ(g.GetTrackRowsRect(1), c.stereoRows);
    EXPECT_EQ(g.GetChannelRect(2, 5), c.lastRow);
    // With channel -1 the first argument is a row counted over all tracks, so row 8 is channel 5
    // of track 2.
    EXPECT_EQ(g.GetChannelRect(8, -1), c.lastRow);
    EXPECT_EQ(g.GetSpectrumRect(1), c.spectrumOfStereo);
    // A row that opens a track also carries the space above it, the top bar, the lane and the 2
    // pixels between tracks. A later row of the same track adds just its separating line.
    EXPECT_EQ(g.GetRowPitch(1), c.h + 8 + lane + 2);
    EXPECT_EQ(g.GetRowPitch(2), c.h + 1);
    EXPECT_EQ(g.GetVisibleRowsRect(), (ViewRect{0, 0, 799, std::min(600, c.tops[2] + 9 + lane + 6 * (c.h + 1))}));
  }
}

// Scrolling goes by rows, and the two rows above the position take a pitch of 67 each. All tops
// move up by 134: track 1 from 67 to -67, track 2 from 172 to 38, and the right channel from 133
// to -1.
TEST(ViewGeometry, ATrackScrolledHalfwayKeepsItsRowsOnThePitches) {
  TableViewSource source = ThreeTracks(true, false);
  ViewState state;
  state.vertical.position = 2;  // the stereo track's right channel
  const ViewGeometry g(source, state, 800, 600);
  EXPECT_EQ(g.GetTrackRect(1), (ViewRect{0, -67, 799, 38}));
  EXPECT_EQ(g.GetChannelRect(2, -1), (ViewRect{1, -1, 799, 36}));
  EXPECT_EQ(g.GetTrackRect(2).top, 38);
  EXPECT_EQ(g.GetVisibleTrackRect(1), (ViewRect{0, 0, 799, 38}));
  EXPECT_EQ(g.TrackFromY(0, true), 1);
  EXPECT_EQ(g.TrackFromY(38, true), 2);
  EXPECT_EQ(g.FirstVisibleTrack(), 1);
}

// Below the last track, which ends at 429, the strict search gives -1 and the loose one gives the
// track count 3. Above the first track both give -1.
TEST(ViewGeometry, TrackFromYAtBandEdges) {
  TableViewSource source = ThreeTracks(true, false);
  ViewState state;
  const ViewGeometry g(source, state, 800, 600);
  const struct {
    int y, strict, loose;
  } cases[] = {{-1, -1, -1}, {0, 0, 0}, {66, 0, 0}, {67, 1, 1}, {171, 1, 1}, {172, 2, 2}, {428, 2, 2}, {429, -1, 3}, {5000, -1, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(g.TrackFromY(c.y, true), c.strict) << c.y;
    EXPECT_EQ(g.TrackFromY(c.y, false), c.loose) << c.y;
  }
}

// Without headers, 9 stands for every y that is on no row. With headers, a y in the space above a
// track's first row counts as that row, and below the tracks the numbering goes on with extra rows
// of 67 pixels, the pitch of a row that opens a track.
TEST(ViewGeometry, ChannelRowFromYWithAndWithoutHeaders) {
  TableViewSource source = ThreeTracks(true, false);
  ViewState state;
  const ViewGeometry g(source, state, 800, 600);
  const struct {
    int y, plain, header;
  } cases[] = {
      {0, 9, 0},      // top bar of the first track
      {28, 0, 0},     // first row
      {64, 0, 0},     // its last pixel
      {65, 9, 1},     // the two pixels between tracks belong to the next track's header
      {66, 9, 1},
      {95, 1, 1},
      {132, 9, 9},    // the line between two rows of one track
      {133, 2, 2},
      {170, 9, 3},
      {426, 8, 8},
      {427, 9, 9},    // below the last row: the first extra row reaches down to 494
      {493, 9, 9},
      {494, 9, 10},
      {560, 9, 10},
      {561, 9, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.ChannelRowFromY(c.y, false), c.plain) << c.y;
    EXPECT_EQ(g.ChannelRowFromY(c.y, true), c.header) << c.y;
  }
}

// The zoom is the raw value divided by 64, in samples per pixel: 224 gives 3.5, so 7000 samples
// take 2000 pixels. Time counts 10000 units for 44100 samples.
TEST(ViewGeometry, ConversionsRoundTrip) {
  TableViewSource source;
  ViewState state;
  const struct {
    int64_t raw;
    double z;
    int64_t samples, pixels;
  } cases[] = {{1, 1.0 / 64, 1000, 64000}, {64, 1, 44100, 44100}, {224, 3.5, 7000, 2000}, {131072, 2048, 2048 * 300, 300}};
  for (const auto& c : cases) {
    state.rawZoom = c.raw;
    const ViewGeometry g(source, state, 800, 600);
    EXPECT_DOUBLE_EQ(g.GetZoom(), c.z);
    EXPECT_DOUBLE_EQ(g.GetZoom(true), static_cast<double>(c.raw));
    EXPECT_DOUBLE_EQ(g.SampleToPixel(c.samples), static_cast<double>(c.pixels));
    EXPECT_EQ(g.PixelToSample(static_cast<double>(c.pixels)), c.samples);
    EXPECT_EQ(g.SamplesToPixelsByTime(c.samples), c.pixels);
    // The way back through time may lose a fraction in the division, so one sample of difference
    // is allowed here; the direct conversions above must be exact.
    EXPECT_NEAR(static_cast<double>(g.PixelsToSamplesByTime(c.pixels)), static_cast<double>(c.samples), 1.0);
    EXPECT_DOUBLE_EQ(g.SamplesToTime(44100), 10000.0);
    EXPECT_EQ(g.TimeToSamples(10000.0), 44100);
  }
  // A rate of 0 and a zoom not yet set answer 0 everywhere.
  source.rate = 0;
  // A valid zoom is set so that the zero rate alone causes the zeros. Below, the rate is restored
  // before the zoom is unset, for the same reason.
  state.rawZoom = 224;
  ViewGeometry noRate(source, state, 800, 600);
  EXPECT_EQ(noRate.SamplesToTime(1000), 0.0);
  EXPECT_EQ(noRate.TimeToSamples(1000), 0);
  EXPECT_EQ(noRate.PixelsToTime(50), 0.0);
  EXPECT_EQ(noRate.TimeToPixels(1000), 0);
  source.rate = 44100;
  state.rawZoom = -1;
  ViewGeometry unset(source, state, 800, 600);
  EXPECT_EQ(unset.SampleToPixel(1000), 0.0);
  EXPECT_EQ(unset.PixelToSample(50), 0);
  EXPECT_EQ(unset.TimeToPixels(1000), 0);
}

// At four samples per pixel, x 11 is ten columns past the left edge at 1, so 1000 + 40. Column 0
// is the border and gives -1, and an x past the right edge is held at 799, sample 1000 + 798 * 4 =
// 4192.
TEST(ViewGeometry, XToSampleAndTheVisibleRange) {
  TableViewSource source;
  ViewState state;
  state.rawZoom = 256;
  state.scrollOrigin = 1000;
  const ViewGeometry g(source, state, 800, 600);
  EXPECT_EQ(g.XToSample(0), -1);
  EXPECT_EQ(g.XToSample(1), 1000);
  EXPECT_EQ(g.XToSample(11), 1040);
  EXPECT_EQ(g.XToSample(799), 4192);
  EXPECT_EQ(g.XToSample(5000), 4192);
  int64_t first = 0, last = 0;
  EXPECT_EQ(g.GetVisibleRange(&first, &last), 3192);
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(last, 4192);
  // Far origins stay in range: pixels clamp to 32 bits, sums saturate.
  state.scrollOrigin = int64_t{1} << 62;
  state.rawZoom = 1;
  const ViewGeometry far(source, state, 800, 600);
  // At 64 pixels per sample, sample 0 lies far more than 32 bits of pixels to the left of this
  // origin.
  EXPECT_EQ(far.PixelX(0), INT32_MIN);
  EXPECT_GT(far.XToSample(799), state.scrollOrigin);
}

TEST(ViewGeometry, RepaintSpansAreWidenedToWholeColumns) {
  TableViewSource source = ThreeTracks(true, false);
  ViewState state;
  state.scrollOrigin = 100;
  state.rawZoom = 16;  // four pixels per sample
  const ViewGeometry zoomedIn(source, state, 800, 600);
  // The ends may come in either order. Samples 110 and 120 are 40 and 80 pixels from the origin;
  // one column of 4 is added on both sides, and one more pixel because the right edge is
  // exclusive.
  auto span = zoomedIn.InvalidateRange(120, 110, 1, 2);
  EXPECT_EQ(span.rulerLeft, 1 + 40 - 4);
  EXPECT_EQ(span.rulerRight, 1 + 80 + 5);
  EXPECT_EQ(span.pane, (ViewRect{37, 95, 86, 170}));
  // A last row of -1 stands for the last row of all, whose bottom is 427.
  span = zoomedIn.InvalidateRange(0, 5000, 3, -1);  // before the origin and past the area
  EXPECT_EQ(span.rulerLeft, 1);
  EXPECT_EQ(span.rulerRight, 799);
  EXPECT_EQ(span.pane.bottom, 427);
  state.rawZoom = 128;
  const ViewGeometry zoomedOut(source, state, 800, 600);
  // This variant takes track numbers, so 2 means the six-channel track with its rows from 200 to
  // 427. With two samples per pixel there are no wide columns to fill up, and only the exclusive
  // right edge adds a pixel.
  span = zoomedOut.InvalidateTrackRange(100, 110, 2, 2);
  EXPECT_EQ(span.rulerLeft, 1);
  EXPECT_EQ(span.rulerRight, 1 + 5 + 1);
  EXPECT_EQ(span.pane.top, 200);
  EXPECT_EQ(span.pane.bottom, 427);
}

TEST(ViewGeometry, NoTracksAndTracksWithoutChannels) {
  TableViewSource source;
  ViewState state;
  const ViewGeometry empty(source, state, 800, 600);
  EXPECT_EQ(empty.RowCount(), 0);
  EXPECT_EQ(empty.TrackFromY(10, true), -1);
  EXPECT_EQ(empty.TrackFromY(10, false), 0);
  EXPECT_EQ(empty.GetVisibleRowsRect().bottom, 0);
  // Widths too small for any content give an empty rectangle and sample 0 instead of negative
  // sizes.
  EXPECT_EQ(ViewGeometry(source, state, 0, 600).GetTrackRect(0), ViewRect{});
  EXPECT_EQ(ViewGeometry(source, state, 1, 600).XToSample(5), 0);

  source.tracks = {{0}, {1}};
  source.options.insert(kOptionMarkers);
  const ViewGeometry g(source, state, 800, 600);
  EXPECT_EQ(g.GetTrackRect(0), (ViewRect{0, 0, 799, 29}));  // top bar, lane and one more pixel
  EXPECT_EQ(g.GetTrackRowsRect(0).Height(), 0);
  EXPECT_EQ(g.GetTrackRect(1).top, 29);
  EXPECT_EQ(g.TrackFromY(28, true), 0);
  EXPECT_EQ(g.TrackFromY(29, true), 1);
  // The first track has no channels and so no rows, which makes row 0 the mono track's: its top at
  // 29 plus the top bar and lane of 28.
  EXPECT_EQ(g.GetChannelRect(0, -1).top, 29 + 28);
}

// With everything on, the track pane starts at x 120 + 40 and y 50 + 20 + 24, and 16 pixels stay
// free at the right and bottom. Switched-off panes collapse to zero width or height but keep a
// position, while the 40-pixel column and the 20-pixel strip remain.
TEST(ViewLayout, FifteenPanesForTheShownOptions) {
  const ImageSize topLeft{120, 24}, ruler2{40, 24}, navi{0, 20};
  PaneLayout all = RecalcLayout(1000, 700, true, true, true, topLeft, ruler2, navi);
  const struct {
    int id;
    ViewRect all, none;
  } cases[] = {
      {101, {160, 94, 984, 684}, {40, 20, 984, 684}}, {102, {0, 0, 1000, 50}, {0, 0, 1000, 0}},
      {103, {0, 94, 120, 684}, {0, 20, 0, 684}},      {104, {160, 70, 984, 94}, {40, 20, 984, 20}},
      {105, {120, 94, 160, 684}, {0, 20, 40, 684}},   {106, {0, 50, 1000, 50}, {0, 0, 1000, 0}},
      {107, {0, 50, 1000, 70}, {0, 0, 1000, 20}},     {108, {984, 652, 1000, 684}, {984, 652, 1000, 684}},
      {109, {952, 684, 984, 700}, {952, 684, 984, 700}}, {110, {984, 70, 1000, 652}, {984, 20, 1000, 652}},
      {111, {0, 684, 952, 700}, {0, 684, 952, 700}},  {112, {0, 700, 1000, 700}, {0, 700, 1000, 700}},
      {113, {0, 70, 120, 94}, {0, 20, 0, 20}},        {114, {120, 70, 160, 94}, {0, 20, 40, 20}},
      {115, {984, 684, 1000, 700}, {984, 684, 1000, 700}},
  };
  PaneLayout none = RecalcLayout(1000, 700, false, false, false, topLeft, ruler2, navi);
  for (const auto& c : cases) {
    EXPECT_EQ(all.Pane(c.id), c.all) << c.id;
    EXPECT_EQ(none.Pane(c.id), c.none) << c.id;
  }
  // A ruler without the header column starts where the track pane starts.
  PaneLayout rulerOnly = RecalcLayout(1000, 700, true, false, false, topLeft, ruler2, navi);
  EXPECT_EQ(rulerOnly.Pane(104).left, rulerOnly.Pane(101).left);
  // The corner pane 113 stays flat although the ruler is shown, because the header column it would
  // stand above is off.
  EXPECT_EQ(rulerOnly.Pane(113).Height(), 0);
}

}  // namespace
