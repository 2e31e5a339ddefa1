// Zoom and scrolling: Fit, every origin case of the zoom steps, the origin snap, line and page
// steps that never turn round, keeping a position in view, and the vertical bar.
#include <gtest/gtest.h>

#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/viewmodel/view_navigator.h"

namespace {

TEST(ViewZoom, FitToTheTrackArea) {
  TableViewSource source;
  ViewState state;
  ViewNavigator empty(source, state, 802, 400);
  EXPECT_EQ(empty.ZoomToFit(0, false), 64);
  empty.UpdateHorzScrollBar();
  EXPECT_EQ(state.horizontal.maximum, 0);
  EXPECT_EQ(state.horizontal.page, 0);
  EXPECT_EQ(state.scrollOrigin, 0);

  source.length = 1000000;
  ViewNavigator fit(source, state, 802, 400);
  EXPECT_EQ(fit.ZoomToFit(0, true), 131072);
  EXPECT_EQ(state.rawZoom, 64);  // only computed
  EXPECT_EQ(fit.ZoomToFit(0, false), 131072);
  EXPECT_EQ(fit.ZoomToFit(-1, false), 131072);  // mode -1 keeps it
  state.amplitudeZoom = -1;
  fit.ZoomToFit(-1, false);
  EXPECT_EQ(state.amplitudeZoom, 4);
  // No track area: the zoom stays.
  ViewNavigator narrow(source, state, 2, 400);
  state.rawZoom = 77;
  EXPECT_EQ(narrow.ZoomToFit(0, false), 77);
}

// A million samples at 64 samples per pixel in 800 pixels, seen from sample 102400 to 153600.
struct ZoomFixture {
  TableViewSource source;
  ViewState state;
  ViewNavigator navigator{source, state, 802, 400};
  ZoomFixture(int64_t s, int64_t e, int64_t play) {
    source.length = 1000000;
    source.selection.start = s;
    source.selection.end = e;
    state.rawZoom = 4096;
    state.playPosition = play;
    state.playbackTimer = 1;  // no ensure-visible afterwards: the origin is the case's own
    navigator.UpdateHorzScrollBar();
    navigator.SetScrollOrigin(102400);
  }
};

TEST(ViewZoom, EveryOriginCaseOfZoomInAndOut) {
  const struct {
    const char* name;
    int64_t s, e, play, in, out;
  } cases[] = {
      // in: B = 25600 at 32 per pixel; out: B = 102400 at 128 per pixel.
      {"point inside", 120000, 120000, -1, 120000 - 12800, (120000 - 51200) / 128 * 128},
      {"point outside", 500000, 500000, -1, 102400 + 12800, 102400 - 25600},
      {"range inside", 110000, 120000, -1, (110000 - 7800) / 32 * 32, (110000 - 46200) / 128 * 128},
      {"range covering", 90000, 160000, -1, (90000 + 22200) / 32 * 32, (90000 - 16200) / 128 * 128},
      {"range over the left edge", 90000, 120000, -1, 120000 - 12800, (120000 - 51200) / 128 * 128},
      {"range over the right edge", 140000, 160000, -1, 140000 - 12800, (140000 - 51200) / 128 * 128},
      {"range outside", 300000, 400000, -1, 102400 + 12800, 102400 - 25600},
      {"play position", 0, 0, 130000, (130000 - 12800) / 32 * 32, (130000 - 51200) / 128 * 128},
      {"play position wins over a range", 300000, 400000, 130000, (130000 - 12800) / 32 * 32,
       (130000 - 51200) / 128 * 128},
  };
  for (const auto& c : cases) {
    ZoomFixture zoomIn(c.s, c.e, c.play);
    ASSERT_TRUE(zoomIn.navigator.ZoomIn()) << c.name;
    EXPECT_EQ(zoomIn.state.rawZoom, 2048);
    EXPECT_EQ(zoomIn.state.scrollOrigin, c.in) << c.name;
    ZoomFixture zoomOut(c.s, c.e, c.play);
    ASSERT_TRUE(zoomOut.navigator.ZoomOut()) << c.name;
    EXPECT_EQ(zoomOut.state.rawZoom, 8192);
    EXPECT_EQ(zoomOut.state.scrollOrigin, c.out) << c.name;
  }
  // Zoom Out keeps half a screen of data: a range far past the end puts the origin at L - B/2.
  ZoomFixture end(100000, 3000000, -1);
  end.navigator.ZoomOut();
  EXPECT_EQ(end.state.scrollOrigin, (1000000 - 51200) / 128 * 128);
}

TEST(ViewZoom, LimitsOfTheZoomSteps) {
  TableViewSource source;
  source.length = 1000;
  ViewState state;
  ViewNavigator navigator(source, state, 802, 400);
  state.rawZoom = 2;
  EXPECT_TRUE(navigator.ZoomIn());
  EXPECT_EQ(state.rawZoom, 1);
  EXPECT_FALSE(navigator.ZoomIn());
  EXPECT_EQ(state.rawZoom, 1);
  // A document that fits above one sample per pixel zooms out no further.
  state.rawZoom = 128;
  navigator.UpdateHorzScrollBar();
  EXPECT_EQ(state.horizontal.page, 0);
  EXPECT_FALSE(navigator.ZoomOut());
  state.rawZoom = -1;
  EXPECT_FALSE(navigator.ZoomIn());
  EXPECT_FALSE(navigator.ZoomOut());
  // The amplitude zoom and the magnification stay in their ranges.
  state.amplitudeZoom = 16;
  EXPECT_FALSE(navigator.ZoomAmplitude(true, false));
  state.amplitudeZoom = 1;
  EXPECT_FALSE(navigator.ZoomAmplitude(false, false));
  EXPECT_TRUE(navigator.ZoomAmplitude(true, false));
  EXPECT_EQ(state.amplitudeZoom, 2);
  state.magnification = 32;
  EXPECT_TRUE(navigator.ZoomAmplitude(true, true));
  EXPECT_FALSE(navigator.ZoomAmplitude(true, true));
  EXPECT_EQ(state.magnification, 64);
}

TEST(ViewScroll, SetScrollOriginSnapsToWholeColumns) {
  TableViewSource source;
  ViewState state;
  ViewNavigator navigator(source, state, 802, 400);
  const struct {
    int64_t raw, n, origin;
  } cases[] = {{224, 1000, 999}, {32, 1000, 1000}, {224, -5, 0}, {64, 1001, 1001}, {131072, 5000, 4096}, {-1, 1000, 1000}};
  for (const auto& c : cases) {
    state.rawZoom = c.raw;
    EXPECT_EQ(navigator.SetScrollOrigin(c.n), c.origin) << c.raw << " " << c.n;
  }
}

TEST(ViewScroll, LineAndPageStepsNeverTurnRound) {
  for (int64_t raw : {224, 4096, 131072, 16}) {
    TableViewSource source;
    source.length = int64_t{1} << 40;
    ViewState state;
    state.rawZoom = raw;
    ViewNavigator navigator(source, state, 802, 400);
    navigator.UpdateHorzScrollBar();
    navigator.SetScrollOrigin(int64_t{1} << 30);
    navigator.UpdateHorzScrollBar();
    const int64_t line = navigator.LineStep();
    ASSERT_GT(line, 0) << raw;
    const int64_t start = state.scrollOrigin;
    ScrollStep step = navigator.HorzScroll(kScrollPageDown, 0);
    EXPECT_TRUE(step.scrolled);
    // Three line steps, give or take the sample the time round trip may lose.
    EXPECT_NEAR(step.h, -3 * line, std::max<int64_t>(1, 64 / raw)) << raw;
    navigator.HorzScroll(kScrollPageUp, 0);
    EXPECT_EQ(state.scrollOrigin, start) << raw;
    // Steps of a few pixels either way move the right way or not at all.
    for (int64_t d : {1, 2, 3, 7}) {
      const int64_t before = state.scrollOrigin;
      navigator.ScrollToPixel(state.horizontal.position + d);
      EXPECT_GE(state.scrollOrigin, before) << raw << " +" << d;
      const int64_t middle = state.scrollOrigin;
      navigator.ScrollToPixel(state.horizontal.position - d);
      EXPECT_LE(state.scrollOrigin, middle) << raw << " -" << d;
      if (raw >= 64) EXPECT_EQ(state.scrollOrigin % (raw / 64), 0);
    }
  }
}

TEST(ViewScroll, ScrollToPixelMovesPixelsOrRepaints) {
  TableViewSource source;
  source.length = 10000000;
  source.tracks = {{2}};
  ViewState state;
  state.rawZoom = 64;
  ViewNavigator navigator(source, state, 802, 400);
  navigator.UpdateHorzScrollBar();
  ScrollStep step = navigator.ScrollToPixel(100);
  EXPECT_TRUE(step.movePixels);
  EXPECT_EQ(step.h, -100);
  EXPECT_EQ(state.scrollOrigin, 100);
  EXPECT_EQ(step.uncovered, (ViewRect{1 + 800 - 100 - 1, 0, 801, 85}));
  step = navigator.ScrollToPixel(5000);
  EXPECT_FALSE(step.movePixels);
  EXPECT_EQ(step.repaint, (ViewRect{1, 1, 801, 84}));
  step = navigator.ScrollToPixel(0);
  EXPECT_EQ(step.delta, 5000);
  EXPECT_EQ(state.scrollOrigin, 0);
  EXPECT_FALSE(navigator.ScrollToPixel(0).scrolled);
}

TEST(ViewScroll, EnsureVisibleCentresPastTheMiddle) {
  TableViewSource source;
  source.length = 700;
  ViewState state;
  state.rawZoom = 64;
  ViewNavigator whole(source, state, 802, 400);
  whole.UpdateHorzScrollBar();
  EXPECT_FALSE(whole.EnsureVisible(650).scrolled);
  EXPECT_EQ(state.scrollOrigin, 0);

  source.length = 1000000;
  state.rawZoom = 4096;
  ViewNavigator navigator(source, state, 802, 400);
  navigator.UpdateHorzScrollBar();
  EXPECT_FALSE(navigator.EnsureVisible(20000).scrolled);  // left of the middle
  EXPECT_TRUE(navigator.EnsureVisible(100000).scrolled);
  const int64_t half = 400 * 64;
  EXPECT_LE(std::llabs(state.scrollOrigin + half - 100000), 64);
  EXPECT_EQ(state.scrollOrigin % 64, 0);
  // The end of the data is kept at least at the middle of the area.
  navigator.SetScrollOrigin(990000);
  navigator.ClampScrollToLength();
  EXPECT_EQ(state.scrollOrigin, 1000000 - half);
}

// A million samples at 64 per pixel in 800 pixels: a position left of the visible range scrolls
// back to it, and the bar reaches half a pane past the end, where the end stands at the middle.
TEST(ViewScroll, APositionLeftOfTheViewScrollsBackAndTheBarOverscrollsHalfAPane) {
  TableViewSource source;
  source.length = 1000000;
  ViewState state;
  state.rawZoom = 4096;
  ViewNavigator navigator(source, state, 802, 400);
  navigator.UpdateHorzScrollBar();
  const int64_t half = 400 * 64;
  EXPECT_EQ(state.horizontal.page, 800);
  EXPECT_EQ(state.horizontal.maximum, 1000000 / 64 + 1 + 400);

  navigator.SetScrollOrigin(600000);
  navigator.UpdateHorzScrollBar();
  EXPECT_TRUE(navigator.EnsureVisible(300000).scrolled);
  EXPECT_LE(std::llabs(state.scrollOrigin + half - 300000), 64) << state.scrollOrigin;
  navigator.SetScrollOrigin(600000);
  navigator.UpdateHorzScrollBar();
  EXPECT_TRUE(navigator.EnsureVisible(599000).scrolled) << "just left of the first visible sample";
  EXPECT_LE(std::llabs(state.scrollOrigin + half - 599000), 64) << state.scrollOrigin;

  EXPECT_TRUE(navigator.HorzScroll(kScrollBottom, 0).scrolled);
  EXPECT_EQ(state.horizontal.position, state.horizontal.maximum - state.horizontal.page);
  EXPECT_LE(std::llabs(state.scrollOrigin + half - 1000000), 64) << "the end at the middle of the area";
}

TEST(ViewScroll, TheVerticalBarCountsRowsThatFit) {
  TableViewSource source;
  source.tracks = {{1}, {2}, {6}};
  source.options.insert(kOptionMarkers);
  ViewState state;
  ViewNavigator tall(source, state, 802, 600);
  tall.UpdateVertScrollBar();
  EXPECT_EQ(state.vertical.page, 0);
  EXPECT_EQ(state.vertical.maximum, 0);

  ViewNavigator navigator(source, state, 802, 200);
  navigator.UpdateVertScrollBar();
  EXPECT_EQ(state.vertical.page, 1);
  EXPECT_EQ(state.vertical.maximum, 8);
  EXPECT_EQ(navigator.RowsFitting(0, false), 3);
  // An amplitude zoom step keeps range and page here.
  navigator.ZoomAmplitude(true, false);
  EXPECT_EQ(state.vertical.page, 1);
  EXPECT_EQ(state.vertical.maximum, 8);
  navigator.ZoomAmplitude(false, false);

  EXPECT_FALSE(navigator.VertScroll(kScrollLineUp, 0));
  EXPECT_TRUE(navigator.VertScroll(kScrollPageDown, 0));
  EXPECT_EQ(state.vertical.position, 3);
  EXPECT_TRUE(navigator.VertScroll(kScrollPageUp, 0));
  EXPECT_EQ(state.vertical.position, 0);
  EXPECT_TRUE(navigator.VertScroll(kScrollBottom, 0));
  EXPECT_EQ(state.vertical.position, 8);
  EXPECT_TRUE(navigator.VertScroll(kScrollThumbTrack, 4));
  EXPECT_EQ(state.vertical.position, 4);
  EXPECT_TRUE(navigator.VertScroll(kScrollThumbTrack, 400));
  EXPECT_EQ(state.vertical.position, 8);
}

}  // namespace

namespace {

TEST(ViewScroll, ExtremeZoomsAndFarOriginsStayDefined) {
  TableViewSource source;
  source.length = int64_t{1} << 62;
  source.tracks = {{2}};
  ViewState state;
  state.rawZoom = int64_t{1} << 40;
  ViewNavigator navigator(source, state, 802, 400);
  navigator.UpdateHorzScrollBar();
  EXPECT_GE(state.horizontal.maximum, 0);
  EXPECT_EQ(navigator.SetScrollOrigin((int64_t{1} << 62) + 5) % (int64_t{1} << 34), 0);
  navigator.EnsureVisible(int64_t{1} << 62);
  navigator.ClampScrollToLength();
  EXPECT_GE(state.scrollOrigin, 0);
  EXPECT_TRUE(navigator.ZoomOut() || state.rawZoom >= (int64_t{1} << 40));
  navigator.HorzScroll(kScrollPageDown, 0);
  navigator.HorzScroll(kScrollBottom, 0);
  EXPECT_GE(state.scrollOrigin, 0);
  state.rawZoom = 1;
  navigator.SetScrollOrigin((int64_t{1} << 62) - 1);
  navigator.UpdateHorzScrollBar();
  EXPECT_TRUE(state.sampleLevelZoom);
  // Pixel counts beyond 64 bits saturate: a step there stays within a column or so.
  navigator.HorzScroll(kScrollLineDown, 0);
  EXPECT_NEAR(static_cast<double>(state.scrollOrigin), static_cast<double>((int64_t{1} << 62) - 1), 64.0);
  // A pane of no height leaves the vertical bar alone; an empty document fits.
  ViewNavigator flat(source, state, 802, 0);
  state.vertical.maximum = 5;
  flat.UpdateVertScrollBar();
  EXPECT_EQ(state.vertical.maximum, 5);
}

}  // namespace
