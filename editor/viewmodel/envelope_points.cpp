/*
 * Keeps envelope points sorted by position, maps them to pixels and lets the mouse edit them.
 * FindNeighbours is the base of the hit test, the drag bounds and the repaint rectangle. A drag
 * runs from StartDrag, which records the neighbours and the starting value, through DragTo, which
 * edits the list in place, to CancelDrag, which restores it, or FinishDrag, which leaves the edit
 * standing and reports it. The subclasses decide how far a point may travel and how the list is
 * filled.
 */
#include "editor/viewmodel/envelope_points.h"

#include <cmath>
#include <cstdlib>

#include "com/com_ptr.h"
#include "editor/viewmodel/view_numbers.h"
#include "engine/core/envelope_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace {

NeighbourPoint Virtual(int64_t position, float value) { return {position, value, false}; }
NeighbourPoint Real(const EnvelopePoint& p) { return {p.position, p.value, true}; }

}  // namespace

// ---- point list ----

int EnvelopePointList::FindNeighbours(int64_t p, NeighbourPoint out[3]) const {
  // Both range ends count as inside. Only as many entries of out as the returned count are
  // written.
  if (p < rangeStart || p > rangeEnd) return 0;
  const size_t n = points.size();
  if (n == 0) {
    out[0] = Virtual(rangeStart, defaultValue);
    out[1] = Virtual(rangeEnd, defaultValue);
    return 2;
  }
  // A single point gives a level line through the whole range, so the virtual ends take its value
  // and not the default.
  if (n == 1) {
    const EnvelopePoint& q = points[0];
    if (q.position == p) {
      out[0] = Virtual(rangeStart, q.value);
      out[1] = Real(q);
      out[2] = Virtual(rangeEnd, q.value);
      return 3;
    }
    out[0] = q.position < p ? Real(q) : Virtual(rangeStart, q.value);
    out[1] = q.position < p ? Virtual(rangeEnd, q.value) : Real(q);
    return 2;
  }
  // The binary search needs sorted points. With points at 10 and 20 in the range 0..100, p = 15
  // gives 10 and 20, p = 20 gives 10, 20 and a virtual 100, and p = 50 gives 20 and a virtual 100.
  const auto at = std::lower_bound(points.begin(), points.end(), p,
                                   [](const EnvelopePoint& e, int64_t v) { return e.position < v; });
  const size_t i = static_cast<size_t>(at - points.begin());
  if (i == n) {
    out[0] = Real(points.back());
    out[1] = Virtual(rangeEnd, points.back().value);
    return 2;
  }
  if (i > 0) {
    out[0] = Real(points[i - 1]);
    out[1] = Real(points[i]);
    if (points[i].position != p) return 2;
    out[2] = i + 1 < n ? Real(points[i + 1]) : Virtual(rangeEnd, points[i].value);
    return 3;
  }
  // When the first point stands on rangeStart, the virtual left neighbour shares its position.
  // HitTest and the span's FixedEnd both take this case into account.
  out[0] = Virtual(rangeStart, points[0].value);
  out[1] = Real(points[0]);
  if (points[0].position != p) return 2;
  // Index 1 exists because lists of fewer than two points have returned above.
  out[2] = Real(points[1]);
  return 3;
}

void EnvelopePointList::SetPoint(int64_t p, float value) {
  auto at = std::lower_bound(points.begin(), points.end(), p, [](const EnvelopePoint& e, int64_t v) { return e.position < v; });
  if (at != points.end() && at->position == p) {
    at->value = value;
  } else {
    // Inserting where the search ended keeps the list sorted and the positions distinct, which the
    // other searches rely on.
    points.insert(at, EnvelopePoint{p, value});
  }
}

bool EnvelopePointList::RemovePoint(int64_t p) {
  auto at = std::lower_bound(points.begin(), points.end(), p, [](const EnvelopePoint& e, int64_t v) { return e.position < v; });
  if (at == points.end() || at->position != p) return false;
  points.erase(at);
  return true;
}

bool EnvelopePointList::HasPointAt(int64_t p) const {
  auto at = std::lower_bound(points.begin(), points.end(), p, [](const EnvelopePoint& e, int64_t v) { return e.position < v; });
  return at != points.end() && at->position == p;
}

bool EnvelopePointList::GetEndPoints(int64_t* first, int64_t* last) const {
  if (points.empty()) return false;
  if (first) *first = points.front().position;
  if (last) *last = points.back().position;
  return true;
}

// ---- curve ----

int32_t EnvelopeCurve::HalfColumn() const {
  const double z = g_.GetZoom();
  // At zoom 0.125 a sample is 8 pixels wide, so the result is 4, which puts a point in the middle
  // of its sample.
  return z > 0 && z < 1 ? static_cast<int32_t>(TruncToInt64(1 / z) / 2) : 0;
}

void EnvelopeCurve::PointsToXY(int64_t position, float value, int32_t* x, int32_t* y) const {
  const ViewRect rows = Rows();
  const int64_t h = static_cast<int64_t>(rows.bottom) - rows.top;
  if (x) {
    *x = ClampPixel(SaturatingAdd(int64_t{rows.left} + HalfColumn(),
                                  TruncToInt64(g_.SampleToPixel(SaturatingSub(position, g_.State().scrollOrigin)))));
  }
  if (y) {
    // Pan runs downward, with -1 at the top of the rows and +1 at the bottom. Volume runs upward,
    // with 0 at the bottom and 1.5 at the top; 1.0 in rows 100 high lies 66 pixels above the
    // bottom.
    const double offset = pan_ ? std::trunc(static_cast<double>(h) * (1 - value) * 0.5)
                               : std::trunc(static_cast<float>(h) * value * 0.6666667f);
    *y = ClampPixel(static_cast<int64_t>(rows.bottom) - TruncToInt64(offset));
  }
}

int EnvelopeCurve::PercentFromY(int32_t y) const {
  const ViewRect rows = Rows();
  // The two-pixel margins let the mouse reach the extreme values before it leaves the rows. They
  // also mean that this is not an exact inverse of PointsToXY. Rows from 0 to 104 use 2 to 102,
  // where y = 52 gives 75 for volume and 0 for pan.
  const int64_t top = int64_t{rows.top} + 2, bottom = int64_t{rows.bottom} - 2;
  const int64_t height = bottom - top;
  // Rows too low to measure in give the neutral value, which also avoids dividing by zero.
  if (height <= 0) return pan_ ? 0 : 100;
  if (pan_) return static_cast<int>(std::clamp<int64_t>((y - top) * 200 / height - 100, -100, 100));
  return static_cast<int>(std::clamp<int64_t>((bottom - y) * 150 / height, 0, 150));
}

int EnvelopeCurve::HitTest(int32_t x, int32_t y) {
  hitPosition = -1;
  if (!active) return 0;
  NeighbourPoint nb[3];
  int64_t p = g_.XToSample(x);
  int n = p >= 0 ? FindNeighbours(p, nb) : 0;
  // When the sample under the mouse is outside the range, the ones three pixels to the left and
  // then to the right are tried, so that a point on a range end can be caught from just beside it.
  // p stays at the sample that answered.
  if (n == 0) {
    const int64_t left = g_.XToSample(x - 3);
    if (left >= 0) {
      p = left;
      n = FindNeighbours(p, nb);
    }
  }
  if (n == 0) {
    p = g_.XToSample(x + 3);
    n = p >= 0 ? FindNeighbours(p, nb) : 0;
  }
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    if (nb[i].position < g_.State().scrollOrigin) continue;
    int32_t px = 0, py = 0;
    PointsToXY(nb[i].position, nb[i].value, &px, &py);
    // The box is seven pixels square, centred on the point.
    if (x >= px - 3 && x < px + 4 && y >= py - 3 && y < py + 4) {
      hitPosition = nb[i].position;
      return 7;
    }
  }
  int a = 0, b = 1;
  if (n == 3) {
    int32_t middle = 0;
    PointsToXY(nb[1].position, nb[1].value, &middle, nullptr);
    if (nb[0].position < p && p < nb[1].position) {
      a = 0;
    } else if (nb[1].position < p && p < nb[2].position) {
      a = 1;
    } else {
      // The mouse takes the segment on its own side of the middle point. If that point shares its
      // position with the left neighbour, the left segment has no length and the right one is
      // used.
      a = nb[0].position == nb[1].position || middle < x ? 1 : 0;
    }
    b = a + 1;
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PointsToXY(nb[a].position, nb[a].value, &x1, &y1);
  PointsToXY(nb[b].position, nb[b].value, &x2, &y2);
  // Both ends on one pixel column leave no slope to divide by.
  if (x1 == x2) return 0;
  // The line's height at x is interpolated in 64 bits. From (0, 100) to (50, 50), x = 20 gives 80,
  // and y from 76 to 84 is a hit.
  const int64_t line = (int64_t{y2} - y1) * (int64_t{x} - x1) / (int64_t{x2} - x1) + y1;
  if (std::llabs(line - y) >= 5) return 0;
  hitPosition = p;
  // Zoomed in, a sample can be wider than the point's box, so a hit on the line at a neighbour's
  // own sample still counts as the point.
  return p == nb[a].position || p == nb[b].position ? 7 : 6;
}

bool EnvelopeCurve::StartDrag(int32_t x, int32_t y) {
  // Clearing the drag first means that a press that misses leaves none active.
  drag_ = {};
  if (HitTest(x, y) == 0 || hitPosition < 0) return false;
  NeighbourPoint nb[3];
  const int n = FindNeighbours(hitPosition, nb);
  float value = 0;
  if (n == 2) {
    // No point stands at the pressed sample, so both neighbours become the bounds and a changed
    // drag ends as an insertion.
    drag_.start = hitPosition;
    drag_.left = nb[0];
    drag_.right = nb[1];
    value = hitPosition == nb[0].position ? nb[0].value : nb[1].value;
    drag_.startedOnPoint = false;
  } else if (n == 3) {
    drag_.start = nb[1].position;
    drag_.left = nb[0];
    drag_.right = nb[2];
    value = nb[1].value;
    drag_.startedOnPoint = nb[1].real;
  } else {
    return false;
  }
  // The percent drops the fraction, so 0.755 becomes 75. startValue keeps the exact value for
  // putting the point back.
  drag_.startPercent = static_cast<int>(std::trunc(static_cast<double>(value) * 100.0));
  GetEndPoints(&drag_.firstPoint, &drag_.lastPoint);
  // FixedEnd may compare the start with the bounds, so those must be set before this call.
  drag_.endPointFixed = FixedEnd();
  drag_.position = drag_.start;
  drag_.percent = drag_.startPercent;
  drag_.startValue = value;
  drag_.pressX = x;
  drag_.pressY = y;
  drag_.active = true;
  return true;
}

bool EnvelopeCurve::DragTo(int32_t x, int32_t y) {
  if (!drag_.active) return false;
  // One pixel's worth of samples, at least 1, is the gap that Limit works with.
  const int64_t s = std::max<int64_t>(g_.PixelToSample(1.0), 1);
  // The mouse back where it pressed stands for the point as it was: pixels round positions and
  // values, and a press without a move must change nothing.
  const bool atPress = x == drag_.pressX && y == drag_.pressY;
  // The half column that PointsToXY adds is taken off again before the pixel is converted.
  int64_t position = SaturatingAdd(g_.State().scrollOrigin, g_.PixelToSample(x - Rows().left - HalfColumn()));
  position = atPress || drag_.endPointFixed ? drag_.start : Limit(position, s);
  const int percent = atPress ? drag_.startPercent : PercentFromY(y);
  if (position == drag_.position && percent == drag_.percent) return false;
  // The point from the previous step goes first, or each move would leave one behind. On the first
  // move of an insertion there is nothing to remove, and the call changes nothing.
  RemovePoint(drag_.position);
  // Back at the starting position and percent, an insertion leaves no point, while an existing
  // point returns with its exact value and not the rounded percent.
  if (position != drag_.start || percent != drag_.startPercent) {
    SetPoint(position, static_cast<float>(percent * 0.01));
  } else if (drag_.startedOnPoint) {
    SetPoint(drag_.start, drag_.startValue);
  }
  drag_.position = position;
  drag_.percent = percent;
  drag_.moved = true;
  return true;
}

void EnvelopeCurve::CancelDrag() {
  // Until a move has happened the list is untouched, so there is nothing to undo.
  if (drag_.active && drag_.moved) {
    RemovePoint(drag_.position);
    if (drag_.startedOnPoint) SetPoint(drag_.start, drag_.startValue);
  }
  drag_.active = false;
}

EnvelopeDragResult EnvelopeCurve::FinishDrag() {
  EnvelopeDragResult out;
  if (!drag_.active) return out;
  drag_.active = false;
  // The end state is compared with the start instead of testing moved, so a drag out and back asks
  // nothing of the document.
  if (drag_.position == drag_.start && drag_.percent == drag_.startPercent) return out;
  out.kind = drag_.startedOnPoint ? EnvelopeDragResult::kMove : EnvelopeDragResult::kInsert;
  out.from = drag_.start;
  out.to = drag_.position;
  out.value = ValueForCommand(static_cast<float>(drag_.percent * 0.01));
  return out;
}

std::vector<StrokeLine> EnvelopeCurve::DragSegments() const {
  std::vector<StrokeLine> out;
  if (!active) return out;
  std::vector<NeighbourPoint> vertices;
  if (points.empty()) {
    int32_t y = 0;
    PointsToXY(rangeStart, defaultValue, nullptr, &y);
    if (!drag_.active) out.push_back({0, y, Rows().right, y, 0});
    return out;
  }
  vertices.push_back(Virtual(rangeStart, points.front().value));
  for (const EnvelopePoint& p : points) vertices.push_back(Real(p));
  // Load can keep a last point at or past rangeEnd; a virtual end is then left out, as it would
  // run backwards or have no length.
  if (rangeEnd > points.back().position) vertices.push_back(Virtual(rangeEnd, points.back().value));
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    const NeighbourPoint& a = vertices[i];
    // During a drag only the segments that start within the bounds remain: with bounds 10 and 40
    // and the point at 25, those starting at 10 and 25.
    if (drag_.active && (a.position < drag_.left.position || a.position >= drag_.right.position)) continue;
    StrokeLine line;
    PointsToXY(a.position, a.value, &line.x1, &line.y1);
    PointsToXY(vertices[i + 1].position, vertices[i + 1].value, &line.x2, &line.y2);
    out.push_back(line);
  }
  return out;
}

ViewRect EnvelopeCurve::GetDragRect(int64_t p) const {
  ViewRect rect = Rows();
  NeighbourPoint nb[3];
  const int n = FindNeighbours(p, nb);
  if (n == 0) return rect;
  int64_t first = 0, last = 0;
  g_.GetVisibleRange(&first, &last);
  const int32_t hc = HalfColumn();
  int32_t x = 0;
  // A neighbour out of view leaves its side at the edge of the rows.
  if (nb[0].position >= first && nb[0].position <= last) {
    PointsToXY(nb[0].position, nb[0].value, &x, nullptr);
    // The margin covers half a sample's width and the three pixels by which a point's hit box
    // reaches past its centre.
    rect.left = std::max(rect.left, x - hc - 3);
  }
  const NeighbourPoint& right = nb[n - 1];
  if (right.position >= first && right.position <= last) {
    PointsToXY(right.position, right.value, &x, nullptr);
    rect.right = std::min(rect.right, x + hc + 3);
  }
  return rect;
}

// ---- editor ----

void EnvelopeEditorModel::Load(const std::vector<EnvelopePointRecord>& records, int64_t trackStart, float defaultValue,
                               int64_t start, int64_t end) {
  const float sign = type_ == kEnvelopePanFrontRear ? -1.0f : 1.0f;
  const float low = type_ == kEnvelopeVolume ? 0.0f : -1.0f, high = type_ == kEnvelopeVolume ? 1.5f : 1.0f;
  // An infinite value becomes the limit on its side, and NaN becomes the neutral value: 1 for
  // volume, 0 for pan. The sign is applied after this, so the limits are in the engine's
  // orientation.
  auto finite = [&](float v) {
    if (std::isnan(v)) return type_ == kEnvelopeVolume ? 1.0f : 0.0f;
    return std::isinf(v) ? (v > 0 ? high : low) : v;
  };
  rangeStart = start;
  rangeEnd = end;
  this->defaultValue = finite(defaultValue) * sign;
  points.clear();
  bool havePrevious = false;
  EnvelopePoint previous;
  int64_t position = trackStart;
  for (const EnvelopePointRecord& record : records) {
    int64_t next = 0;
    if (__builtin_add_overflow(position, record.distance, &next)) break;
    // The sum advances even when the record is skipped below, because the next distance counts
    // from this record.
    position = next;
    const EnvelopePoint current{position, finite(record.value) * sign};
    if (havePrevious) {
      // Two points never share a position; the records' order is the time line's.
      if (current.position <= previous.position) continue;
      // A point is stored only once its successor is known, which finds the last one before the
      // range without a second pass. For the range 100..200, points at 50, 80, 150, 250 and 300
      // leave 80, 150 and 250.
      if (previous.position >= end) break;
      if (current.position >= start) points.push_back(previous);
    }
    previous = current;
    havePrevious = true;
  }
  // The pending point is stored here after a break too. If all points lie before the range, the
  // last one is kept and its value holds throughout.
  if (havePrevious) points.push_back(previous);
}

void EnvelopeEditorModel::LoadFromTrack(int64_t start, int64_t end) {
  rangeStart = start;
  rangeEnd = end;
  points.clear();
  ITrack* track = g_.Source().EngineTrack(track_);
  if (!track) return;
  vs::com::ComPtr<ITrackMixSource> mix;
  if (track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()) < 0 || !mix) return;
  float value = 0;
  if (mix->GetParam(type_, &value) < 0) return;
  // The default is set before the envelope is asked for, so a track without one still gets a level
  // line at its parameter value.
  defaultValue = type_ == kEnvelopePanFrontRear ? -value : value;
  vs::com::ComPtr<IEnvelope> envelope;
  vs::com::ComPtr<IEnvelopePointEnum> walk;
  if (mix->GetEnvelope(type_, envelope.ReleaseAndGetAddressOf()) < 0 || !envelope ||
      envelope->CreatePointEnum(walk.ReleaseAndGetAddressOf()) < 0 || !walk) {
    return;
  }
  std::vector<EnvelopePointRecord> records;
  EnvelopePointRecord record{};
  while (walk->Next(&record) == S_OK) records.push_back(record);
  // value goes in with the engine's sign, since Load negates front-rear values itself.
  Load(records, g_.Source().TrackData(track_).start, value, start, end);
}

int EnvelopeEditorModel::EditPoints(int64_t p, std::vector<int64_t>* removed) {
  if (hotPoint < 0) return 0;
  if (points.empty()) return 1;
  const int64_t hot = hotPoint;
  std::vector<EnvelopePoint> kept;
  for (const EnvelopePoint& point : points) {
    // With the hot point at 20 and p at 60, the points from 20 to 60 go, both ends included. With
    // the hot point at 80 and p at 20, writing has wrapped, so those from 80 on and those up to 20
    // go.
    const bool drop = p >= hot ? point.position >= hot && point.position <= p : point.position <= p || point.position >= hot;
    if (drop) {
      if (removed) removed->push_back(point.position);
    } else {
      kept.push_back(point);
    }
  }
  points = std::move(kept);
  hotPoint = p;
  return 1;
}

// A dragged point stays at least one step inside every real neighbour; a virtual range end may
// be reached.
int64_t EnvelopeEditorModel::Limit(int64_t position, int64_t s) const {
  const int64_t low = drag_.left.real ? SaturatingAdd(drag_.left.position, s) : drag_.left.position;
  const int64_t high = drag_.right.real ? SaturatingSub(drag_.right.position, s) : drag_.right.position;
  // Neighbours too close together make the limits cross, which std::clamp does not allow, so the
  // point keeps its position and only its value can change.
  if (low > high) return drag_.start;
  return std::clamp(position, low, high);
}

// ---- span ----

void EnvelopeSpanModel::Init(int64_t start, int64_t end) {
  rangeStart = start;
  rangeEnd = end;
  defaultValue = 0;
  points.clear();
}

bool EnvelopeSpanModel::SetSpanPoint(int64_t p, float gain) {
  // SetPoint does not check the range itself.
  if (p < rangeStart || p > rangeEnd) return false;
  SetPoint(p, gain);
  return true;
}

bool EnvelopeSpanModel::RemovePoints(int64_t p) {
  if (points.empty()) return true;
  if (p == -1) {
    points.clear();
    return true;
  }
  return RemovePoint(p);
}

int64_t EnvelopeSpanModel::RightPressPoint(int32_t x) const {
  NeighbourPoint nb[3];
  int64_t p = 0;
  int n = 0;
  // The first of these that falls inside the range decides, the exact pixel before its
  // surroundings.
  for (int32_t at : {x, x + 3, x - 3}) {
    p = g_.XToSample(at);
    n = p >= 0 ? FindNeighbours(p, nb) : 0;
    if (n) break;
  }
  if (n == 0) return -1;
  // Between two neighbours the nearer in samples is chosen, and a tie goes to the right: p = 15
  // between 10 and 20 takes 20.
  const NeighbourPoint chosen = n == 3 ? nb[1] : (nb[1].position - p <= p - nb[0].position ? nb[1] : nb[0]);
  if (!chosen.real || chosen.position == rangeStart || chosen.position == rangeEnd) return -1;
  return chosen.position;
}

// On a range end FindNeighbours returns a virtual neighbour at the same position, so a start equal
// to a bound marks an end.
bool EnvelopeSpanModel::FixedEnd() const { return drag_.start == drag_.left.position || drag_.start == drag_.right.position; }

// The span keeps its own margins: a step inside a virtual end, two inside a real neighbour.
int64_t EnvelopeSpanModel::Limit(int64_t position, int64_t s) const {
  // With real neighbours at 100 and 200 and a step of 10, the point stays within 120..180.
  const int64_t low = SaturatingAdd(drag_.left.position, drag_.left.real ? 2 * s : s);
  const int64_t high = SaturatingSub(drag_.right.position, drag_.right.real ? 2 * s : s);
  if (low > high) return drag_.start;
  return std::clamp(position, low, high);
}

std::vector<int> LinkedSpanTargets(int track, const std::vector<LONG>& groups, const std::vector<size_t>& pointCounts) {
  std::vector<int> out;
  if (track < 0 || static_cast<size_t>(track) >= groups.size()) return out;
  for (size_t t = 0; t < groups.size() && t < pointCounts.size(); ++t) {
    // Spans with fewer than two points are passed over, and so is the source track itself.
    if (static_cast<int>(t) != track && groups[t] == groups[static_cast<size_t>(track)] && pointCounts[t] > 1) {
      out.push_back(static_cast<int>(t));
    }
  }
  return out;
}
