// The pan field's constraints and value mapping, the circle table against the circle itself, and the
// switch, slider and typed-text conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editor/tools/panner/panner_values.h"
#include "editor/tools/panner/surround_pan_geometry.h"

namespace {

constexpr int kW = 16, kH = 14;

TEST(MidpointCircleTest, OctantFollowsTheCircleForSeveralRadii) {
  for (int r : {0, 1, 2, 5, 17, 40, 80}) {
    SCOPED_TRACE(r);
    const auto table = MidpointCircleOctant(r);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front().x, 0);
    EXPECT_EQ(table.front().y, r);
    for (size_t i = 0; i < table.size(); ++i) {
      const POINT p = table[i];
      EXPECT_EQ(p.x, static_cast<LONG>(i));
      EXPECT_LE(p.x, p.y);
      // Each point lies within a pixel of the true circle.
      EXPECT_LT(std::fabs(p.y - std::sqrt(double(r) * r - double(p.x) * p.x)), 1.0) << "x=" << p.x;
      if (i > 0) {
        EXPECT_LE(table[i - 1].y - p.y, 1);
      }
    }
    // The octant ends at the diagonal.
    const double end = r / std::sqrt(2.0);
    EXPECT_LE(std::fabs(table.back().x - end), 1.0);
  }
}

TEST(SurroundPanGeometryTest, ValuesMapToTheFieldAndBack) {
  SurroundPanGeometry g(kW, kH);
  EXPECT_EQ(g.Centre().x, (176 - kW) / 2 + 25);
  EXPECT_EQ(g.Centre().y, (176 - kH) / 2 + 58);
  const POINT frontLeft = g.ValuesToHandle(-1.0f, 1.0f);
  EXPECT_EQ(frontLeft.x, 25);
  EXPECT_EQ(frontLeft.y, 58);
  const POINT rearRight = g.ValuesToHandle(1.0f, -1.0f);
  EXPECT_EQ(rearRight.x, 201 - kW);
  EXPECT_EQ(rearRight.y, 234 - kH);
  float x = 0, y = 0;
  g.HandleToValues(rearRight, &x, &y);
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);  // the screen's bottom: the rear
}

TEST(SurroundPanGeometryTest, MovesFromValuesIgnoreOnePixelAndStayInTheField) {
  SurroundPanGeometry g(kW, kH);
  const POINT c = g.Centre();
  const float onePixel = 1.0f / (176 - kW) * 2;
  EXPECT_FALSE(g.MoveFromValues(onePixel * 1.2f, 0));
  EXPECT_EQ(g.Handle().x, c.x);
  EXPECT_TRUE(g.MoveFromValues(onePixel * 3.5f, 0));
  EXPECT_EQ(g.Handle().x, c.x + 3);
  EXPECT_TRUE(g.MoveFromValues(5.0f, -5.0f));
  EXPECT_EQ(g.Handle().x, 201 - kW);
  EXPECT_EQ(g.Handle().y, 234 - kH);
}

TEST(SurroundPanGeometryTest, AxisConstraintsHoldOneCoordinateAtTheAnchor) {
  SurroundPanGeometry g(kW, kH);
  g.MoveByUser(POINT{60, 90});
  g.SetConstraint(kXAxis);
  g.MoveByUser(POINT{120, 70});
  EXPECT_EQ(g.Handle().x, 60);
  EXPECT_EQ(g.Handle().y, 70);
  g.MoveByUser(POINT{0, 1000});
  EXPECT_EQ(g.Handle().x, 60);
  EXPECT_EQ(g.Handle().y, 234 - kH);

  g.SetConstraint(kYAxis);
  g.MoveByUser(POINT{100, 60});
  EXPECT_EQ(g.Handle().x, 100);
  EXPECT_EQ(g.Handle().y, 234 - kH);

  // A move from the engine anchors the axis anew.
  g.SetConstraint(kXAxis);
  ASSERT_TRUE(g.MoveFromValues(0, 0));
  g.MoveByUser(POINT{30, 60});
  EXPECT_EQ(g.Handle().x, g.Centre().x);
  EXPECT_EQ(g.Handle().y, 60);
}

TEST(SurroundPanGeometryTest, DiagonalsKeepTheHandleOnTheirLine) {
  struct Case {
    int constraint;
    int step;     // the x step that Up gives
  } cases[] = {{kDiagonalDown, +2}, {kDiagonalUp, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constraint);
    SurroundPanGeometry g(kW, kH);
    g.SetConstraint(c.constraint);
    const POINT start = g.Handle();
    // Up under either diagonal: 2 pixels along x, and therefore 2 pixels up.
    g.MoveByUser(POINT{start.x + c.step, start.y - 2});
    EXPECT_EQ(g.Handle().x, start.x + c.step);
    EXPECT_EQ(g.Handle().y, start.y - 2);
    // The wanted y does not matter; x does.
    g.MoveByUser(POINT{start.x + 5 * c.step, 500});
    EXPECT_EQ(g.Handle().x, start.x + 5 * c.step);
    EXPECT_EQ(g.Handle().y, start.y - 10);
    // Running out of the field along x stops at its side, on the line.
    g.MoveByUser(POINT{start.x + 1000 * c.step, 0});
    EXPECT_EQ(g.Handle().x, c.step > 0 ? 201 - kW : 25);
    EXPECT_EQ(g.Handle().y, start.y - std::abs(g.Handle().x - start.x));
    // Near the top the line leaves through the top: y stops there and x follows the line back.
    g.SetConstraint(kNoConstraint);
    g.MoveByUser(POINT{start.x, 70});
    g.SetConstraint(c.constraint);
    g.MoveByUser(POINT{start.x + 1000 * c.step, 0});
    EXPECT_EQ(g.Handle().y, 58);
    EXPECT_EQ(g.Handle().x, start.x + 12 * c.step / 2);
  }
}

TEST(SurroundPanGeometryTest, CircularAtTheCentreStaysThere) {
  SurroundPanGeometry g(kW, kH);
  g.SetConstraint(kCircular);
  for (POINT p : {POINT{25, 58}, POINT{190, 100}, POINT{g.Centre().x, 220}, POINT{100, g.Centre().y}}) {
    g.MoveByUser(p);
    EXPECT_EQ(g.Handle().x, g.Centre().x);
    EXPECT_EQ(g.Handle().y, g.Centre().y);
  }
}

TEST(SurroundPanGeometryTest, CircularSnapsEveryDirectionOntoTheRadius) {
  SurroundPanGeometry g(kW, kH);
  const POINT c = g.Centre();
  g.MoveByUser(POINT{c.x + 40, c.y});
  g.SetConstraint(kCircular);
  ASSERT_EQ(g.CircleTable().front().y, 40);
  for (int degrees = 0; degrees < 360; degrees += 15) {
    SCOPED_TRACE(degrees);
    const double a = degrees * M_PI / 180;
    const POINT wanted{static_cast<LONG>(c.x + std::lround(70 * std::cos(a))),
                       static_cast<LONG>(c.y + std::lround(70 * std::sin(a)))};
    g.MoveByUser(wanted);
    const double dx = g.Handle().x - c.x, dy = g.Handle().y - c.y;
    EXPECT_NEAR(std::hypot(dx, dy), 40.0, 1.5);
    // Same direction as the pointer, within the table's steps.
    const double got = std::atan2(dy, dx), want = std::atan2(wanted.y - c.y, wanted.x - c.x);
    EXPECT_LT(std::fabs(std::remainder(got - want, 2 * M_PI)), 0.2);
  }
}

TEST(PannerValuesTest, SpeakerMasks) {
  EXPECT_EQ(SpeakersFromOutputMask(0x80000000u), 63u);
  EXPECT_EQ(SpeakersFromOutputMask(0x1F0u | 0x5u), 0x35u);  // bits past the six speakers are dropped
  const uint32_t frontRightOff = SpeakersFromOutputMask(0x80000000u) & ~2u;
  EXPECT_EQ(OutputMaskFromSpeakers(frontRightOff), 61u);
  EXPECT_EQ(OutputMaskFromSpeakers(frontRightOff | 2u), 0x80000000u);
  EXPECT_EQ(OutputMaskFromSpeakers(0), 0u);
}

TEST(PannerValuesTest, SlidersAndTypedTexts) {
  EXPECT_EQ(LevelToSlider(1.0f), 100);
  EXPECT_EQ(LevelToSlider(0.994f), 99);
  EXPECT_EQ(LevelToSlider(0.996f), 100);
  EXPECT_EQ(LevelToSlider(0.0f), 0);
  EXPECT_EQ(LevelToSlider(std::nanf("")), 0);

  struct Case {
    const char* text;
    int maximum;
    const char* shown;
  } levels[] = {{"250", 200, "200"}, {"-5", 200, "0"}, {"0", 100, "0"}, {"abc", 100, "0"},
                {"150", 100, "100"}, {"42", 100, "42"}};
  for (const auto& c : levels) EXPECT_EQ(ValidateLevelText(c.text, c.maximum), c.shown) << c.text;
  EXPECT_EQ(LevelTextToSlider("200"), 200);

  EXPECT_EQ(ValidateCutoffText("50"), "OFF");
  EXPECT_EQ(ValidateCutoffText("150"), "120");
  EXPECT_EQ(ValidateCutoffText("95"), "95");
  EXPECT_EQ(ValidateCutoffText("x"), "OFF");
  const LfeCutoff off = CutoffFromText("OFF");
  EXPECT_FALSE(off.on);
  EXPECT_EQ(off.frequency, 80);
  EXPECT_EQ(CutoffToSlider(off), 79);
  const LfeCutoff on = CutoffFromText("120");
  EXPECT_TRUE(on.on);
  EXPECT_EQ(on.frequency, 120);
  EXPECT_EQ(CutoffFromSlider(79).on, false);
  EXPECT_EQ(CutoffText(CutoffFromSlider(100)), "100");
  // Cutoffs outside the range from the engine show at the slider's ends.
  EXPECT_EQ(CutoffToSlider(LfeCutoff{30, true}), 80);
  EXPECT_EQ(CutoffText(LfeCutoff{500, true}), "120");
}

}  // namespace
