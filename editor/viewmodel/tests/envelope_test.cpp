// Envelope and span points: neighbour searches, loading from engine records, pixels, hits,
// percent clamps, drag limits and decisions, segments, the automation removal set and the span's
// own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/viewmodel/envelope_points.h"
#include "editor/viewmodel/tests/table_view_source.h"
#include "engine/core/envelope_interfaces.h"

namespace {

// One stereo track without markers: its rows span y 8..83 (75 pixels); one sample per pixel.
TableViewSource StereoTrack() {
  TableViewSource source;
  source.tracks = {{2}};
  return source;
}

// The raw zoom counts 64ths of a sample per pixel, so 64 is one sample per pixel and 8 is eight
// pixels per sample.
ViewState OneSamplePerPixel() {
  ViewState state;
  state.rawZoom = 64;
  return state;
}

// The member order matters: the geometry is constructed from the source and the state, so both
// must be declared before it. Tests may change `state` afterwards and the geometry follows, as
// PixelsAndPercents relies on.
struct EnvelopeFixture {
  TableViewSource source = StereoTrack();
  ViewState state = OneSamplePerPixel();
  ViewGeometry geometry{source, state, 800, 400};
};

std::vector<EnvelopePoint> Points(std::initializer_list<std::pair<int64_t, float>> list) {
  std::vector<EnvelopePoint> out;
  for (const auto& [p, v] : list) out.push_back({p, v});
  return out;
}

// The search gives up to three records in ascending order: the point before, the point exactly at
// the position, and the point after. Where no real point exists on a side, the range end stands in
// with `real` false. A position outside the range gives none.
TEST(EnvelopePoints, FindNeighboursTable) {
  EnvelopePointList list;
  list.rangeStart = 100;
  list.rangeEnd = 1000;
  list.defaultValue = 0.5f;
  struct Expect {
    int64_t p;
    int count;
    std::vector<std::pair<int64_t, bool>> records;  // position, real
  };
  // The count is asserted before the loop because `records` holds just that many entries. A failed
  // assertion leaves only this lambda, so the later tables still run.
  auto check = [&](const std::vector<Expect>& cases, const char* name) {
    for (const Expect& c : cases) {
      NeighbourPoint out[3];
      ASSERT_EQ(list.FindNeighbours(c.p, out), c.count) << name << " at " << c.p;
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(out[i].position, c.records[static_cast<size_t>(i)].first) << name << " at " << c.p << " #" << i;
        EXPECT_EQ(out[i].real, c.records[static_cast<size_t>(i)].second) << name << " at " << c.p << " #" << i;
      }
    }
  };
  check({{50, 0, {}}, {1001, 0, {}}, {100, 2, {{100, false}, {1000, false}}}, {500, 2, {{100, false}, {1000, false}}}},
        "no points");
  list.points = Points({{400, 0.8f}});
  check({{400, 3, {{100, false}, {400, true}, {1000, false}}},
         {300, 2, {{100, false}, {400, true}}},
         {600, 2, {{400, true}, {1000, false}}}},
        "one point");
  // The list's default is 0.5, so 0.8 shows that the virtual start takes the value of the first
  // real point once there is one.
  NeighbourPoint one[3];
  list.FindNeighbours(300, one);
  EXPECT_FLOAT_EQ(one[0].value, 0.8f);  // constant before its first point
  list.points = Points({{200, 0.2f}, {400, 0.4f}, {600, 0.6f}});
  check({{100, 2, {{100, false}, {200, true}}},
         {200, 3, {{100, false}, {200, true}, {400, true}}},
         {300, 2, {{200, true}, {400, true}}},
         {400, 3, {{200, true}, {400, true}, {600, true}}},
         {600, 3, {{400, true}, {600, true}, {1000, false}}},
         {700, 2, {{600, true}, {1000, false}}},
         {1000, 2, {{600, true}, {1000, false}}}},
        "several points");
}

// Record positions are distances from the record before, and the load adds them up from the given
// offset. With offset 1000 the five records land at 1100, 1300, 1600, 2000 and 2500.
TEST(EnvelopePoints, LoadKeepsTheRangeAndItsNeighbours) {
  EnvelopeFixture f;
  EnvelopeEditorModel volume(f.geometry, 0, kEnvelopeVolume);
  const std::vector<EnvelopePointRecord> records = {
      {100, 0.1f, 0}, {200, 0.3f, 0}, {300, 0.6f, 0}, {400, 1.0f, 0}, {500, 1.2f, 0}};
  volume.Load(records, 1000, 1.0f, 1400, 1900);
  // Only 1600 lies within 1400..1900; 1300 and 2000 are kept as well, so that the lines entering
  // and leaving the range can be drawn.
  EXPECT_EQ(volume.points, Points({{1300, 0.3f}, {1600, 0.6f}, {2000, 1.0f}}));
  volume.Load(records, 1000, 1.0f, 0, 100000);
  EXPECT_EQ(volume.points.size(), 5u);
  volume.Load(records, 1000, 1.0f, 5000, 6000);
  // The range lies behind all the points, so only the nearest one to its left remains.
  EXPECT_EQ(volume.points, Points({{2500, 1.2f}}));

  EnvelopeEditorModel frontRear(f.geometry, 0, kEnvelopePanFrontRear);
  frontRear.Load({{10, 0.5f, 0}}, 0, 0.25f, 0, 100);
  // The front/rear envelope is held with its sign turned, and its default value likewise.
  EXPECT_EQ(frontRear.points, Points({{10, -0.5f}}));
  EXPECT_FLOAT_EQ(frontRear.defaultValue, -0.25f);

  // A sum that would overflow ends the load; non-finite values are held in the type's range.
  volume.Load({{100, 0.1f, 0}, {std::numeric_limits<int64_t>::max(), 0.2f, 0}, {5, 0.3f, 0}}, 1000, 1.0f, 0, 100000);
  // The first record lands at 1100. The second would overflow the sum, and the third is not taken
  // either, since its position depends on that sum.
  EXPECT_EQ(volume.points, Points({{1100, 0.1f}}));
  const float inf = std::numeric_limits<float>::infinity();
  volume.Load({{1, std::nanf(""), 0}, {1, inf, 0}, {1, -inf, 0}, {0, 0.7f, 0}}, 0, 1.0f, 0, 100);
  // Here NaN becomes 1.0 and the infinities become the volume limits 1.5 and 0. The last record
  // has distance 0 and would land on 3 again, so it adds no point.
  EXPECT_EQ(volume.points, Points({{1, 1.0f}, {2, 1.5f}, {3, 0.0f}}));
  EnvelopeEditorModel pan(f.geometry, 0, kEnvelopePanLeftRight);
  pan.Load({{1, inf, 0}, {1, -inf, 0}}, 0, std::nanf(""), 0, 100);
  EXPECT_EQ(pan.points, Points({{1, 1.0f}, {2, -1.0f}}));
  EXPECT_FLOAT_EQ(pan.defaultValue, 0.0f);
}

// The 75 row pixels carry 0 to 1.5 for volume, with the top loudest, so 1.0 stands at 83 - 50 =
// 33. Pan runs the other way, from -1 at the top to 1 at the bottom, with 0 at 45.5 rounded to 46.
TEST(EnvelopePoints, PixelsAndPercents) {
  EnvelopeFixture f;
  EnvelopeEditorModel volume(f.geometry, 0, kEnvelopeVolume);
  EnvelopeEditorModel pan(f.geometry, 0, kEnvelopePanLeftRight);
  int32_t x = 0, y = 0;
  const struct {
    EnvelopeEditorModel* model;
    float value;
    int32_t y;
  } cases[] = {{&volume, 0.0f, 83}, {&volume, 1.0f, 33}, {&volume, 1.5f, 8}, {&pan, -1.0f, 8}, {&pan, 0.0f, 46}, {&pan, 1.0f, 83}};
  for (const auto& c : cases) {
    c.model->PointsToXY(250, c.value, &x, &y);
    EXPECT_EQ(x, 251);
    EXPECT_EQ(y, c.y) << c.value;
  }
  EXPECT_EQ(volume.PercentFromY(-50), 150);
  EXPECT_EQ(volume.PercentFromY(300), 0);
  // Two pixels above the bottom would be 4 percent by the scale, but the value snaps to 0, which
  // makes silence easy to reach.
  EXPECT_EQ(volume.PercentFromY(81), 0);
  EXPECT_EQ(pan.PercentFromY(-50), -100);
  EXPECT_EQ(pan.PercentFromY(300), 100);
  EXPECT_EQ(volume.HalfColumn(), 0);
  f.state.rawZoom = 8;
  // At eight pixels per sample a point stands in the middle of its column: the left edge 1, half a
  // column 4 and ten columns of 8 give x 85.
  EXPECT_EQ(volume.HalfColumn(), 4);
  volume.PointsToXY(10, 1.0f, &x, nullptr);
  EXPECT_EQ(x, 1 + 4 + 80);
}

// HitTest answers 7 for a point, 6 for a segment and 0 for a miss, and leaves the matching sample
// position in `hitPosition`.
TEST(EnvelopePoints, HitBoxesSegmentsAndRetries) {
  EnvelopeFixture f;
  EnvelopeEditorModel volume(f.geometry, 0, kEnvelopeVolume);
  volume.rangeStart = 0;
  volume.rangeEnd = 1000;
  volume.points = Points({{200, 1.0f}, {600, 0.5f}});
  // The point 200 stands at (201, 33); its box is [198, 205) x [30, 37).
  EXPECT_EQ(volume.HitTest(204, 36), 7);
  EXPECT_EQ(volume.hitPosition, 200);
  EXPECT_EQ(volume.HitTest(198, 30), 7);
  // The segment to (601, 58): at x 400 the line is at 45; under 5 pixels is a hit.
  EXPECT_EQ(volume.HitTest(400, 49), 6);
  EXPECT_EQ(volume.hitPosition, 399);
  EXPECT_EQ(volume.HitTest(400, 50), 0);
  EXPECT_EQ(volume.hitPosition, -1);
  // One pixel past the point's box, whose right edge is exclusive, the press falls through to the
  // segment.
  EXPECT_EQ(volume.HitTest(205, 33), 6);
  volume.active = false;
  EXPECT_EQ(volume.HitTest(204, 36), 0);
  // Just left of the range the retry at x + 3 finds the virtual start.
  EnvelopeEditorModel late(f.geometry, 0, kEnvelopeVolume);
  late.rangeStart = 500;
  late.rangeEnd = 1000;
  late.defaultValue = 1.0f;
  // The virtual start stands at x 501. The press at 499 maps to sample 498, outside the range, so
  // only the second try at 502 gets neighbours to test. From 480 even the retry stays outside.
  EXPECT_EQ(late.HitTest(499, 33), 7);
  EXPECT_EQ(late.hitPosition, 500);
  EXPECT_EQ(late.HitTest(480, 33), 0);
}

// The model uses the base's geometry, which is constructed first. The middle value 0.8765 is
// deliberately not a whole percent, so a test can tell an untouched value from one rebuilt out of
// a pixel row.
struct DragFixture : EnvelopeFixture {
  EnvelopeEditorModel model{geometry, 0, kEnvelopeVolume};
  DragFixture() {
    model.rangeStart = 0;
    model.rangeEnd = 1000;
    model.points = Points({{200, 0.2f}, {400, 0.8765f}, {600, 0.6f}});
  }
  int32_t Y(float v) {
    int32_t y = 0;
    model.PointsToXY(0, v, nullptr, &y);
    return y;
  }
};

// A dragged point stops one pixel's worth of samples short of each real neighbour. Between 200 and
// 600 that allows 201..599 at one sample per pixel and 204..596 at four.
TEST(EnvelopeDrag, LimitsKeepPositionsDistinct) {
  for (int64_t raw : {64, 256}) {
    DragFixture f;
    f.state.rawZoom = raw;
    const int64_t s = raw / 64;
    int32_t x = 0;
    f.model.PointsToXY(400, 0.8765f, &x, nullptr);
    ASSERT_TRUE(f.model.StartDrag(x, f.Y(0.8765f))) << raw;
    // The percent is cut, not rounded: 87.65 gives 87.
    EXPECT_EQ(f.model.Drag().startPercent, 87);
    f.model.DragTo(2, 40);
    EXPECT_EQ(f.model.Drag().position, 200 + s) << raw;
    f.model.DragTo(790, 40);
    EXPECT_EQ(f.model.Drag().position, 600 - s) << raw;
    EXPECT_EQ(f.model.points.size(), 3u);
    const EnvelopeDragResult result = f.model.FinishDrag();
    EXPECT_EQ(result.kind, EnvelopeDragResult::kMove);
    // The result keeps the position the drag began at, so the caller knows which stored point has
    // to move.
    EXPECT_EQ(result.from, 400);
    EXPECT_EQ(result.to, 600 - s);
  }
}

TEST(EnvelopeDrag, NoChangeCancelAndVirtualEnds) {
  DragFixture f;
  ASSERT_TRUE(f.model.StartDrag(401, f.Y(0.8765f)));
  // A press and release without movement must not round 0.8765 to a whole percent, so it reports
  // no change at all.
  EXPECT_EQ(f.model.FinishDrag().kind, EnvelopeDragResult::kNothing);
  // Moved away and back to where it pressed: still nothing, and the point as it was.
  ASSERT_TRUE(f.model.StartDrag(401, f.Y(0.8765f)));
  EXPECT_TRUE(f.model.DragTo(300, 20));
  EXPECT_TRUE(f.model.DragTo(401, f.Y(0.8765f)));
  EXPECT_EQ(f.model.FinishDrag().kind, EnvelopeDragResult::kNothing);
  EXPECT_EQ(f.model.points, Points({{200, 0.2f}, {400, 0.8765f}, {600, 0.6f}}));
  // A move keeps the value a whole percent.
  ASSERT_TRUE(f.model.StartDrag(401, f.Y(0.8765f)));
  f.model.DragTo(451, f.Y(0.8765f) + 1);
  const EnvelopeDragResult moved = f.model.FinishDrag();
  EXPECT_EQ(moved.to, 450);
  EXPECT_FLOAT_EQ(moved.value, f.model.PercentFromY(f.Y(0.8765f) + 1) * 0.01f);
  // Esc puts the point back as it was.
  DragFixture g;
  ASSERT_TRUE(g.model.StartDrag(401, g.Y(0.8765f)));
  g.model.DragTo(500, 10);
  g.model.CancelDrag();
  EXPECT_EQ(g.model.points, Points({{200, 0.2f}, {400, 0.8765f}, {600, 0.6f}}));
  // A drag from a virtual range end inserts where it ends.
  DragFixture v;
  v.model.points.clear();
  v.model.rangeStart = 100;
  v.model.defaultValue = 1.0f;
  ASSERT_TRUE(v.model.StartDrag(101, v.Y(1.0f)));
  // The list is empty, so the press took hold of the virtual start at 100, drawn at x 101 with the
  // default value.
  EXPECT_FALSE(v.model.Drag().startedOnPoint);
  v.model.DragTo(50, v.Y(0.5f));
  EXPECT_EQ(v.model.Drag().position, 100);  // the virtual start bounds it
  v.model.DragTo(300, v.Y(0.5f));
  const EnvelopeDragResult inserted = v.model.FinishDrag();
  EXPECT_EQ(inserted.kind, EnvelopeDragResult::kInsert);
  EXPECT_EQ(inserted.to, 299);
  EXPECT_FLOAT_EQ(inserted.value, v.model.PercentFromY(v.Y(0.5f)) * 0.01f);
}

// The editor's -1.0 at the top goes back out as 1.0, the reverse of the sign turn made by the
// load.
TEST(EnvelopeDrag, FrontRearIsWrittenNegated) {
  EnvelopeFixture f;
  EnvelopeEditorModel model(f.geometry, 0, kEnvelopePanFrontRear);
  model.rangeStart = 0;
  model.rangeEnd = 1000;
  model.points = Points({{400, 0.0f}});
  ASSERT_TRUE(model.StartDrag(401, 46));
  model.DragTo(401, -20);  // the top edge: -100 percent in the editor
  const EnvelopeDragResult result = model.FinishDrag();
  EXPECT_EQ(result.kind, EnvelopeDragResult::kMove);
  EXPECT_FLOAT_EQ(result.value, 1.0f);
}

// At rest the three points and the two range ends give four segments. During a drag only the two
// that touch the moving point are returned, as nothing else changes on screen.
TEST(EnvelopeDrag, SegmentsAndTheDragRectangle) {
  DragFixture f;
  EXPECT_EQ(f.model.DragSegments().size(), 4u);
  ASSERT_TRUE(f.model.StartDrag(401, f.Y(0.8765f)));
  const auto segments = f.model.DragSegments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].x1, 201);
  EXPECT_EQ(segments[1].x2, 601);
  // Reaches from the left neighbour at 201 to the right one at 601, with 3 pixels more on each
  // side for their boxes, over the full height of the rows.
  EXPECT_EQ(f.model.GetDragRect(400), (ViewRect{198, 8, 604, 83}));
  f.model.FinishDrag();
  // Without points: one line at the default value.
  f.model.points.clear();
  f.model.defaultValue = 1.0f;
  ASSERT_EQ(f.model.DragSegments().size(), 1u);
  EXPECT_EQ(f.model.DragSegments()[0].y1, 33);
}

// The hot point is the position automation has reached. EditPoints removes the points from there
// to the new position, both ends included, and moves the hot point along.
TEST(EnvelopeAutomation, TheRemovalSetAcrossAWrap) {
  EnvelopeFixture f;
  EnvelopeEditorModel model(f.geometry, 0, kEnvelopeVolume);
  std::vector<int64_t> removed;
  EXPECT_EQ(model.EditPoints(500, &removed), 0);  // no hot point
  model.SetHotPoint(300);
  EXPECT_EQ(model.EditPoints(500, &removed), 1);  // no points
  for (int64_t p = 100; p <= 900; p += 100) model.points.push_back({p, 1.0f});
  EXPECT_EQ(model.EditPoints(500, &removed), 1);
  EXPECT_EQ(removed, (std::vector<int64_t>{300, 400, 500}));
  EXPECT_EQ(model.hotPoint, 500);
  removed.clear();
  model.SetHotPoint(700);
  model.EditPoints(200, &removed);  // the play position wrapped round
  // A new position before the hot point means a wrap, so everything from 700 up and everything up
  // to 200 goes. The removed positions come in list order, not in the order they were played.
  EXPECT_EQ(removed, (std::vector<int64_t>{100, 200, 700, 800, 900}));
  EXPECT_EQ(model.points, Points({{600, 1.0f}}));
  EXPECT_EQ(model.hotPoint, 200);
}

TEST(EnvelopeSpan, EndPointsKeepTheirPositionAndRightPressesSpareThem) {
  EnvelopeFixture f;
  EnvelopeSpanModel span(f.geometry, 0);
  span.Init(0, 1000);
  // Positions beyond the range are refused, here one past its end at 1000.
  EXPECT_FALSE(span.SetSpanPoint(1001, 1.0f));
  ASSERT_TRUE(span.SetSpanPoint(0, 1.0f));
  span.SetSpanPoint(1000, 1.0f);
  span.SetSpanPoint(500, 0.5f);
  // The first point follows the mouse up and down only.
  ASSERT_TRUE(span.StartDrag(1, 33));
  span.DragTo(300, 58);
  EXPECT_EQ(span.points.front().position, 0);
  EXPECT_FLOAT_EQ(span.points.front().value, span.PercentFromY(58) * 0.01f);
  span.FinishDrag();
  // A middle point stays two steps inside its real neighbours.
  int32_t x = 0, y = 0;
  span.PointsToXY(500, 0.5f, &x, &y);
  ASSERT_TRUE(span.StartDrag(x, y));
  span.DragTo(-40, y);
  // The end points at 0 and 1000 are real points here, so two steps inside them leaves 2..998.
  EXPECT_EQ(span.Drag().position, 2);
  span.DragTo(2000, y);
  EXPECT_EQ(span.Drag().position, 998);
  span.CancelDrag();
  EXPECT_EQ(span.points.size(), 3u);
  // A right press on an end does nothing; on the middle point it removes it.
  EXPECT_EQ(span.RightPressPoint(1), -1);
  EXPECT_EQ(span.RightPressPoint(1001), -1);
  EXPECT_EQ(span.RightPressPoint(x + 2), 500);
  EXPECT_TRUE(span.RemovePoints(500));
  // The point is already gone while others remain, so nothing matches and the answer is false.
  EXPECT_FALSE(span.RemovePoints(500));
  // A position of -1 removes every point, the two ends included. On the list this leaves empty,
  // the next call succeeds for any position.
  EXPECT_TRUE(span.RemovePoints(-1));
  EXPECT_TRUE(span.points.empty());
  EXPECT_TRUE(span.RemovePoints(7));

  // Tracks 1 and 3 both share track 0's value 1 in the first list, but only 3 is returned: the
  // second list decides between them, with 1 for track 1 and 2 for track 3.
  EXPECT_EQ(LinkedSpanTargets(0, {1, 1, 2, 1}, {3, 1, 3, 2}), (std::vector<int>{3}));
  // A track index beyond the lists gives no targets.
  EXPECT_TRUE(LinkedSpanTargets(5, {1}, {3}).empty());
}

}  // namespace
