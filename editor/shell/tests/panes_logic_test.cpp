// The panes' arithmetic without a window: the ruler's tick layout, labels, hit codes and snapping
// over the view model's geometry, the header's element layout and cells, and the scale pane's
// readout texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/shell/tests/test_pane_host.h"
#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/view/time_ruler.h"
#include "editor/view/track_header_pane.h"
#include "editor/view/track_scale_pane.h"

namespace panes_test {
namespace {

// Fixture for the tick arithmetic: a host of 1000 by 200 over one default track at 44100 samples
// per second, with no document. Ticks calls ComputeRulerTicks directly, without a TimeRuler. Tests
// change the zoom, scroll origin and rate after construction, and the next Ticks call works from
// the changed values.
class RulerTicksTest : public ::testing::Test {
 protected:
  RulerTicksTest() : host_(source_, nullptr, 1000, 200) {
    source_.tracks.push_back(TableTrack{});
    source_.rate = 44100;
  }
  // The raw zoom counts 64ths of a sample per pixel, so Zoom(441) stores 28224. The cast drops any
  // fraction: 44.1 becomes 2822, which is 44.09375 samples per pixel.
  void Zoom(double samplesPerPixel) { host_.state.rawZoom = static_cast<int64_t>(samplesPerPixel * 64); }
  RulerTicks Ticks(UINT unit, double frameRate = 30, int digit = 7) {
    return ComputeRulerTicks(host_, unit, frameRate, digit);
  }

  // Declared before host_, because the host is constructed from it and members are built in
  // declaration order.
  TableViewSource source_;
  TestPaneHost host_;
};

TEST_F(RulerTicksTest, HalfSecondTicksWithLabelsEveryFiveSecondsAtAHundredPixelsPerSecond) {
  // 441 samples per pixel at 44100 Hz is 100 px per second. A step of 0.1 s would be 10 px, under
  // the 14 px minimum, while 0.5 s gives 50 px.
  Zoom(441);
  const RulerTicks t = Ticks(kTimeUnitHms);
  ASSERT_TRUE(t.valid);
  EXPECT_DOUBLE_EQ(t.labelStep, 5000);  // 0.5 s in 1/10000 s
  EXPECT_DOUBLE_EQ(t.layout.spacing, 50);
  EXPECT_EQ(t.layout.firstIndex, 0);
  EXPECT_DOUBLE_EQ(t.layout.firstOffset, 0);
  // Labels belong to every tenth tick: 10 * 5000 is 50000 ten-thousandths, or 5 s.
  EXPECT_EQ(FormatRulerLabel(kTimeUnitHms, 30, t.labelStep, 10 * t.labelStep), "00:00:05.00");
}

TEST_F(RulerTicksTest, StepsBeyondASecondGrowBySixAndMayBeHalved) {
  struct Case {
    double pixelsPerSecond;
    double step;  // 1/10000 s
  };
  // The candidates above a second are 1, 6, 36 and 216 s. The first one at least 14 px wide is
  // taken, then halved unless the half would fall under 14 px.
  for (const Case& c : {Case{10, 30000},     // 1 s is 10 px < 14: 6 s, halved to 3 s (30 px)
                        Case{2, 180000},     // 6 s is 12 px: 36 s, halved to 18 s
                        Case{0.5, 360000},   // 36 s is 18 px, half is 9 px: kept
                        Case{0.2, 1080000},  // 216 s is 43 px: halved to 108 s
                        Case{1000, 500}}) {  // below a second: 0.1 s is 100 px, halved
    // Truncation in Zoom shifts the scale slightly, as with 44.1 samples per pixel, but the step
    // comes from a fixed ladder and can still be compared exactly.
    Zoom(44100 / c.pixelsPerSecond);
    const RulerTicks t = Ticks(kTimeUnitHms);
    ASSERT_TRUE(t.valid) << c.pixelsPerSecond;
    EXPECT_DOUBLE_EQ(t.labelStep, c.step) << c.pixelsPerSecond;
  }
}

TEST_F(RulerTicksTest, FramesAndSamplesStepThroughOneTwoFive) {
  // 100 px per second at 25 fps: a frame is 4 px, so 5 frames (20 px) are the first step of 14 px or more.
  Zoom(441);
  RulerTicks t = Ticks(kTimeUnitFrames, 25);
  ASSERT_TRUE(t.valid);
  // Frame steps are still expressed in 1/10000 s: one frame at 25 fps is 400, so five are 2000.
  // One and two frames would be only 4 and 8 px.
  EXPECT_NEAR(t.labelStep, 5 * 400, 1e-6);
  // 4 samples per pixel: 50 samples are 12.5 px, 100 samples 25 px.
  Zoom(4);
  t = Ticks(kTimeUnitSamples);
  ASSERT_TRUE(t.valid);
  // For the sample unit the step counts samples, not ten-thousandths of a second.
  EXPECT_DOUBLE_EQ(t.labelStep, 100);
  EXPECT_DOUBLE_EQ(t.layout.spacing, 25);
}

TEST_F(RulerTicksTest, TheFirstTickIndexIsAMultipleOfTenWithinADecadeLeftOfTheArea) {
  Zoom(441);
  // The last origin lies 1000 samples below the int64 maximum, while the visible 1000 px cover
  // 441000 samples. The layout therefore has to stay finite even where the right edge is no longer
  // a valid sample position.
  for (int64_t origin : {int64_t{0}, int64_t{44100 * 17 + 5}, int64_t{123456789}, int64_t{1} << 40,
                         std::numeric_limits<int64_t>::max() - 1000}) {
    host_.state.scrollOrigin = origin;
    for (UINT unit : {kTimeUnitHms, kTimeUnitSamples, kTimeUnitTimeCode}) {
      const RulerTicks t = Ticks(unit);
      ASSERT_TRUE(t.valid) << origin;
      // Starting on a multiple of ten keeps the labelled ticks in step with the index, whatever
      // the scroll position.
      EXPECT_EQ(t.layout.firstIndex % 10, 0) << origin << " unit " << unit;
      EXPECT_TRUE(std::isfinite(t.layout.firstOffset));
      EXPECT_LE(t.layout.firstOffset, 0) << origin << " unit " << unit;
      // With the check above, this bounds the first tick: at or left of the area's edge, but less
      // than ten ticks away, so it belongs to the nearest labelled decade.
      EXPECT_GT(t.layout.firstOffset, -10 * t.layout.spacing) << origin << " unit " << unit;
    }
  }
  host_.state.scrollOrigin = 44100 * 17 + 5;
  const RulerTicks t = Ticks(kTimeUnitHms);
  // The origin is sample 749705 and a tick is 22050 samples, so the origin lies just past tick 34,
  // which goes down to 30. Tick 30 is sample 661500, and the 88205 samples between are 200.0113
  // px.
  EXPECT_EQ(t.layout.firstIndex, 30);
  EXPECT_NEAR(t.layout.firstOffset, -200.0113, 1e-3);
}

TEST_F(RulerTicksTest, BadScalesComputeNothingAndNoLoopRunsAway) {
  Zoom(441);
  // Zero and negative zooms have to be refused before any step search, since no step would ever
  // reach the minimum width.
  host_.state.rawZoom = -1;
  EXPECT_FALSE(Ticks(kTimeUnitHms).valid);
  host_.state.rawZoom = 0;
  EXPECT_FALSE(Ticks(kTimeUnitSamples).valid);
  // 64 pixels per sample: the smallest step is still found.
  host_.state.rawZoom = 1;
  RulerTicks t = Ticks(kTimeUnitSamples);
  ASSERT_TRUE(t.valid);
  // One sample is already 64 px wide here, and the step is not divided below a whole sample.
  EXPECT_DOUBLE_EQ(t.labelStep, 1);
  t = Ticks(kTimeUnitMilliseconds);
  ASSERT_TRUE(t.valid);
  EXPECT_GE(t.layout.spacing, 14);
  // Without a sample rate time cannot be laid out, samples can.
  Zoom(441);
  // The sample unit needs only the zoom, whereas the time and frame units need the rate to turn
  // samples into seconds.
  source_.rate = 0;
  EXPECT_FALSE(Ticks(kTimeUnitHms).valid);
  EXPECT_FALSE(Ticks(kTimeUnitFrames).valid);
  EXPECT_TRUE(Ticks(kTimeUnitSamples).valid);
  source_.rate = 44100;
  // A frame rate of zero or below is refused for frames and time code alike, and so is a zero
  // digit argument, even with a good zoom and rate.
  EXPECT_FALSE(Ticks(kTimeUnitFrames, 0).valid);
  EXPECT_FALSE(Ticks(kTimeUnitTimeCode, -5).valid);
  EXPECT_FALSE(Ticks(kTimeUnitHms, 30, 0).valid);
}

TEST_F(RulerTicksTest, SnappingGoesToTheTickAtOrBeforeAPosition) {
  Zoom(441);
  host_.state.scrollOrigin = 44100 * 17 + 5;  // ticks every 22050 samples from 661500
  // The ruler needs only a host and a unit here; no window is created.
  TimeRuler ruler;
  ruler.Attach(&host_);
  ruler.SetUnit(kTimeUnitHms, 30);
  ASSERT_TRUE(ruler.Ticks().valid);
  double first = 0, spacing = 0;
  int64_t index = 0;
  ruler.GetTickLayout(&first, &index, &spacing);
  EXPECT_EQ(index, 30);
  // Expected positions go through the host's own pixel conversion, so they carry the same rounding
  // as the snapped results. The value of first is about -200 px, and n counts from tick 30.
  auto tick = [&](double n) { return host_.state.scrollOrigin + host_.PixelToSample(first + n * spacing); };
  EXPECT_LT(tick(0), host_.state.scrollOrigin);  // left of the visible area
  // The origin is five samples past tick 34, which is four ticks after the first one.
  EXPECT_EQ(ruler.SnapToTick(host_.state.scrollOrigin), tick(4));
  // A position before the first laid-out tick is held at that tick instead of going further left.
  EXPECT_EQ(ruler.SnapToTick(0), tick(0));
  // Together with the next line this fixes the boundary: one sample before a tick belongs to the
  // previous tick, the tick's own sample to itself.
  EXPECT_EQ(ruler.SnapToTick(tick(1) - 1), tick(0));
  EXPECT_EQ(ruler.SnapToTick(tick(1)), tick(1));
  EXPECT_EQ(ruler.SnapToTick(tick(2) - 1), tick(1));
  EXPECT_EQ(ruler.SnapToTick(tick(8) + 3), tick(8));
  // Snapping is not limited to the visible ticks: this one lies 50 million pixels to the right.
  EXPECT_EQ(ruler.SnapToTick(tick(1000000) + 5), tick(1000000));
}

TEST(RulerLabels, EachUnitWritesItsOwnForm) {
  // Steps and values are in 1/10000 s, except for the sample unit. The step decides how many
  // decimals are written: for seconds, 5000 gives three, 0.5 four and 0.05 five.
  struct Case {
    UINT unit;
    double frameRate, step, value;
    const char* text;
  };
  // In the 29.97 fps row, 601000 is 60.1 s; the 0.1 s past the minute is 2.997 frames and is shown
  // as frame 3. At 25 fps, 1200 past the second is 1200 / 400, also frame 3.
  const Case cases[] = {
      {kTimeUnitHms, 30, 5000, 50000, "00:00:05.00"},
      {kTimeUnitHms, 30, 5, 3725 * 10000.0 + 1234, "01:02:05.123"},
      {kTimeUnitHms, 30, 0.5, 12345, "00:00:01.2345"},
      {kTimeUnitHms, 30, 0.05, 120001.85, "00:00:12.00023"},
      {kTimeUnitSeconds, 30, 5000, 12344, "1.234"},
      {kTimeUnitSeconds, 30, 0.5, 12344, "1.2344"},
      {kTimeUnitSeconds, 30, 0.05, 12344, "1.23440"},
      {kTimeUnitMilliseconds, 30, 5, 12345, "1234.5"},
      {kTimeUnitMilliseconds, 30, 0.05, 12345, "1234.50"},
      {kTimeUnitFrames, 25, 400, 12000, "30"},
      {kTimeUnitTimeCode, 25, 400, 61 * 10000.0 + 1200, "00:01:01,3"},
      {kTimeUnitTimeCode, 29.97, 1000, 601000, "00:01:00,3"},
      {kTimeUnitSamples, 30, 100, 44100, "44100"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRulerLabel(c.unit, c.frameRate, c.step, c.value), c.text) << c.text;
}

TEST(RulerHits, MarkersThenSelectionEdgesThenHalves) {
  struct Case {
    bool marker;
    int startX, endX, x, y;
    int code;
  };
  // A selection edge catches 4 px to either side, so 96 and 104 hit the edge at 100 and 105 does
  // not. It does so in both halves, as y = 30 shows. Start and end at -1 stand for no selection.
  const Case cases[] = {
      {true, 100, 200, 100, 5, kRulerHitMarker},   // a flag wins over the edge
      {false, 100, 200, 96, 5, kRulerHitSelectionStart},
      {false, 100, 200, 104, 30, kRulerHitSelectionStart},
      {false, 100, 200, 196, 5, kRulerHitSelectionEnd},
      {false, 100, 200, 105, 5, kRulerHitUpper},
      {false, -1, -1, 50, 18, kRulerHitUpper},     // (40 - 2) / 2 = 19
      {false, -1, -1, 50, 19, kRulerHitLower},
  };
  for (const Case& c : cases) EXPECT_EQ(RulerHitCode(c.marker, c.startX, c.endX, c.x, c.y, 40), c.code) << c.x << "," << c.y;
}

TEST(HeaderCells, EachButtonShowsItsState) {
  // The base state enables every button: a stereo track with material, among three tracks. Each
  // case below departs from it through its own copy.
  HeaderTrackState s;
  s.channels = 2;
  s.length = 1000;
  s.trackCount = 3;
  auto with = [&](auto change) {
    HeaderTrackState t = s;
    change(t);
    return t;
  };
  struct Case {
    const char* what;
    int code;
    HeaderTrackState state;
    bool pressed;
    int cell;
  };
  // For most buttons cell 1 is the disabled look and wins over a press, while a press adds 2 and
  // an active state 4, so muted and pressed is 6. Stretch differs: a press gives 1 and the
  // stretched state adds 2. Mix accepts a mono track, split does not.
  const Case cases[] = {
      {"mute", kHeaderMute, s, false, 0},
      {"mute pressed", kHeaderMute, s, true, 2},
      {"muted, pressed", kHeaderMute, with([](auto& t) { t.muted = true; }), true, 6},
      {"soloed", kHeaderSolo, with([](auto& t) { t.soloed = true; }), false, 4},
      {"solo, one track", kHeaderSolo, with([](auto& t) { t.trackCount = 1; }), false, 1},
      {"armed", kHeaderRecord, with([](auto& t) { t.armed = true; }), true, 6},
      {"record on 5.1", kHeaderRecord, with([](auto& t) { t.channels = 6; t.armed = true; }), true, 1},
      {"info while busy", kHeaderInfo, with([](auto& t) { t.busy = true; }), true, 1},
      {"info open", kHeaderInfo, with([](auto& t) { t.infoOpen = true; }), false, 2},
      {"split", kHeaderSplit, s, true, 2},
      {"split mono", kHeaderSplit, with([](auto& t) { t.channels = 1; }), true, 1},
      {"split empty", kHeaderSplit, with([](auto& t) { t.length = 0; }), false, 1},
      {"mix empty", kHeaderMix, with([](auto& t) { t.length = 0; }), true, 1},
      {"mix mono", kHeaderMix, with([](auto& t) { t.channels = 1; }), true, 2},
      {"stretch", kHeaderStretch, s, true, 1},
      {"stretched", kHeaderStretch, with([](auto& t) { t.stretched = true; }), true, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderCell(c.code, c.state, c.pressed), c.cell) << c.what;
}

TEST(HeaderLayout, TheLowButtonsHideInARowTooLowForThem) {
  std::array<int, kHeaderElementCount> heights{};
  // With every element 14 px high, the low buttons at y = 42 end at 56. A row of exactly 56 still
  // hides them; 57 is the first that shows them.
  for (int i = 0; i < kHeaderElementCount; ++i) heights[static_cast<size_t>(i)] = 14;
  const auto low = LayoutHeaderElements(56, heights);
  const auto tall = LayoutHeaderElements(57, heights);
  for (int code : {kHeaderInfo, kHeaderSplit, kHeaderMix}) {
    const size_t i = static_cast<size_t>(HeaderElementIndex(code));
    // A y of -1 marks a hidden element, so callers must check it before using the position.
    EXPECT_EQ(low[i].y, -1) << code;
    EXPECT_EQ(tall[i].y, 42) << code;
    EXPECT_EQ(tall[i].x, kHeaderElements[i].position.x);
  }
  for (int code : {kHeaderMute, kHeaderName, kHeaderStretch, kHeaderNumber})
    EXPECT_EQ(low[static_cast<size_t>(HeaderElementIndex(code))].y, kHeaderElements[static_cast<size_t>(HeaderElementIndex(code))].position.y);
}

TEST(HeaderNames, ARenameIsCutOnAWholeCharacter) {
  EXPECT_EQ(CutTrackName("Drums"), "Drums");
  const std::string ascii(300, 'a');
  // The limit is 255 bytes, not characters.
  EXPECT_EQ(CutTrackName(ascii).size(), 255u);
  // 254 bytes, then a two-byte character across the limit: it goes whole.
  const std::string split = std::string(254, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(CutTrackName(split), std::string(254, 'a'));
  // Here the two-byte character ends exactly at byte 255 and stays, and only the b is lost. The b
  // is a separate literal because a hexadecimal escape would otherwise take it as another digit.
  const std::string fits = std::string(253, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(CutTrackName(fits), std::string(253, 'a') + "\xC3\xA9");
}

TEST(Readout, SixteenBitTextsInEachForm) {
  // The last argument chooses signed values. When it is false, half the range is added first, so
  // -5 reads 32763 and hexadecimal 0 reads 8000.
  const ReadoutScale percent = MakeReadoutScale(kReadoutPercent, 16, true);
  const ReadoutScale hex = MakeReadoutScale(kReadoutHex, 16, true);
  const ReadoutScale hexOffset = MakeReadoutScale(kReadoutHex, 16, false);
  const ReadoutScale decimal = MakeReadoutScale(kReadoutDecimal, 16, true);
  const ReadoutScale offset = MakeReadoutScale(kReadoutDecimal, 16, false);
  const ReadoutScale db = MakeReadoutScale(kReadoutDecibel, 16, true);
  struct Case {
    const ReadoutScale* scale;
    int64_t value;
    const char* text;
  };
  // Percent clamps values outside 16 bits to 100 in either direction. Decibels use the magnitude:
  // 16383 is about half of full scale, or -6 dB, and 1 is 20 * log10(1 / 32768), about -90 dB.
  // Zero has no logarithm, so the caller's text is returned as it is, without the trailing space.
  const Case cases[] = {
      {&percent, 0, "0% "},         {&percent, 32767, "100% "},  {&percent, -32768, "-100% "},
      {&percent, 99999, "100% "},   {&percent, -99999, "-100% "}, {&hex, 255, "00FF "},
      {&hex, -1, "FFFF "},          {&hex, -32768, "8000 "},     {&hexOffset, 0, "8000 "},
      {&decimal, -5, "-5 "},        {&offset, -5, "32763 "},     {&db, 16383, "-6dB "},
      {&db, 0, "-inf"},             {&db, 32767, "0dB "},         {&db, -32768, "0dB "},
      {&db, -16384, "-6dB "},       {&db, 1, "-90dB "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatReadout(*c.scale, c.value, "-inf"), c.text) << c.value;
}

TEST(Readout, FloatDocumentsShowDecimalAndHexadecimalAsPercent) {
  for (UINT mode : {kReadoutDecimal, kReadoutHex, kReadoutPercent}) {
    const ReadoutScale s = MakeReadoutScale(mode, 32, true);
    EXPECT_EQ(s.mode, kReadoutPercent);
    // The replacement scale is a 16-bit one, so float documents are read out against 32767 as full
    // scale. Decibels keep their mode.
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(FormatReadout(s, 32767, "-inf"), "100% ");
  }
  EXPECT_EQ(MakeReadoutScale(kReadoutDecibel, 32, true).mode, kReadoutDecibel);
  // 24-bit documents keep hexadecimal, with six digits instead of four.
  const ReadoutScale hex24 = MakeReadoutScale(kReadoutHex, 24, true);
  EXPECT_EQ(FormatReadout(hex24, -1, "-inf"), "FFFFFF ");
  EXPECT_EQ(ReadoutMeasureText(hex24), " MMMMMM");
  EXPECT_EQ(ReadoutMeasureText(MakeReadoutScale(kReadoutPercent, 16, true)), "-MMM%");
  EXPECT_EQ(ReadoutMeasureText(MakeReadoutScale(kReadoutDecibel, 16, true)), "-MMMMM");
}

}  // namespace
}  // namespace panes_test
