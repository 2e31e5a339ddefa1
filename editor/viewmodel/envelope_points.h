// The point model of the track pane's envelopes: a sorted list of points with distinct positions
// over a range, with virtual points standing at the range's ends. EnvelopeCurve adds what the
// pane computes of it (pixels, hits, drags); EnvelopeEditorModel is a track's volume or pan
// envelope as loaded from the engine, EnvelopeSpanModel the gain curve of an effect span.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/viewmodel/envelope_point.h"
#include "editor/viewmodel/view_geometry.h"
#include "editor/viewmodel/waveform_strokes.h"

struct IEnvelopePointEnum;
struct EnvelopePointRecord;


// A neighbour record: a point of the list, or a virtual one at a range end.
struct NeighbourPoint {
  int64_t position = 0;
  float value = 0;
  bool real = false;
};

inline constexpr int kEnvelopeVolume = 0;
inline constexpr int kEnvelopePanLeftRight = 1;
inline constexpr int kEnvelopePanFrontRear = 2;

class EnvelopePointList {
 public:
  int64_t rangeStart = 0, rangeEnd = 0;
  float defaultValue = 0;
  std::vector<EnvelopePoint> points;

  // 0 outside the range; else 2 (left, right) or 3 (left, the point at p, right).
  int FindNeighbours(int64_t p, NeighbourPoint out[3]) const;
  // Sets the value of the point at p, or inserts one in its place.
  void SetPoint(int64_t p, float value);
  // The point standing exactly at p; false when there is none.
  bool RemovePoint(int64_t p);
  bool HasPointAt(int64_t p) const;
  // False without points.
  bool GetEndPoints(int64_t* first, int64_t* last) const;
};

// A drag in progress: the point moved, its bounds and where it started.
struct EnvelopeDrag {
  bool active = false;
  bool startedOnPoint = false;  // false: on a virtual range end where no point stands
  int64_t start = 0;
  int startPercent = 0;
  NeighbourPoint left, right;
  int64_t firstPoint = 0, lastPoint = 0;
  bool endPointFixed = false;  // a span's end point keeps its position
  float startValue = 0;
  int32_t pressX = 0, pressY = 0;
  int64_t position = 0;
  int percent = 0;
  bool moved = false;
};

// What a finished drag asks of the document.
struct EnvelopeDragResult {
  enum Kind { kNothing, kMove, kInsert } kind = kNothing;
  int64_t from = 0, to = 0;
  float value = 0;  // as the command carries it (front-rear negated back)
};

class EnvelopeCurve : public EnvelopePointList {
 public:
  EnvelopeCurve(const ViewGeometry& geometry, int track, bool panRule) : g_(geometry), track_(track), pan_(panRule) {}
  virtual ~EnvelopeCurve() = default;

  int Track() const { return track_; }
  // Half a column in pixels while one sample is wider than a pixel.
  int32_t HalfColumn() const;
  void PointsToXY(int64_t position, float value, int32_t* x, int32_t* y) const;
  // The mouse y as a whole percent on the rows shrunk by 2: 0..150, or -100..100 for pan.
  int PercentFromY(int32_t y) const;

  // 7 on a point, 6 on a segment, 0 otherwise; `hitPosition` is -1 without a hit.
  int HitTest(int32_t x, int32_t y);
  int64_t hitPosition = -1;
  bool active = true;

  bool StartDrag(int32_t x, int32_t y);
  // Moves the dragged point toward the mouse, within its limits; true when it moved.
  bool DragTo(int32_t x, int32_t y);
  // Puts the point back as it was when the drag began.
  void CancelDrag();
  EnvelopeDragResult FinishDrag();
  const EnvelopeDrag& Drag() const { return drag_; }
  // The track's rows, which the point's values map onto.
  ViewRect RowsRect() const { return Rows(); }

  // The segments an inverted drag drawing covers: those starting inside the drag bounds, or every
  // segment outside a drag.
  std::vector<StrokeLine> DragSegments() const;
  // The rows' rectangle narrowed to the neighbours of p that lie in the visible area.
  ViewRect GetDragRect(int64_t p) const;

 protected:
  // The horizontal limits of a dragged point with its bounds; `s` samples per pixel (at least 1).
  virtual int64_t Limit(int64_t position, int64_t s) const = 0;
  // Whether the dragged point keeps its position.
  virtual bool FixedEnd() const { return false; }
  virtual float ValueForCommand(float value) const { return value; }
  ViewRect Rows() const { return g_.GetTrackRowsRect(track_); }

  const ViewGeometry& g_;
  int track_;
  bool pan_;
  EnvelopeDrag drag_;
};

// A track's volume (type 0) or pan envelope over a range of its time line.
class EnvelopeEditorModel final : public EnvelopeCurve {
 public:
  EnvelopeEditorModel(const ViewGeometry& geometry, int track, int type)
      : EnvelopeCurve(geometry, track, type != kEnvelopeVolume), type_(type) {}

  int Type() const { return type_; }
  // From the engine's envelope records (distance from the previous point, the first from the
  // track's start): front-rear values negated, points from the last before the range to the
  // first at or after its end. A running sum that would overflow ends the load there.
  void Load(const std::vector<EnvelopePointRecord>& records, int64_t trackStart, float defaultValue,
            int64_t rangeStart, int64_t rangeEnd);
  // Through the engine track's mix source; an envelope that can't be had leaves no points.
  void LoadFromTrack(int64_t rangeStart, int64_t rangeEnd);

  // Automation writing.
  void SetHotPoint(int64_t p) { hotPoint = p; }
  void ClearHotPoint() { hotPoint = -1; }
  // The points writing at p removes (a wrap before the hot point removes both ends); the hot point
  // becomes p. Returns 0 without a hot point, 1 otherwise.
  int EditPoints(int64_t p, std::vector<int64_t>* removed);
  int64_t hotPoint = -1;

 protected:
  int64_t Limit(int64_t position, int64_t s) const override;
  float ValueForCommand(float value) const override { return type_ == kEnvelopePanFrontRear ? -value : value; }

 private:
  int type_;
};

// The gain curve of an effect span; its first and last points sit on the range ends.
class EnvelopeSpanModel final : public EnvelopeCurve {
 public:
  EnvelopeSpanModel(const ViewGeometry& geometry, int track) : EnvelopeCurve(geometry, track, false) {}
  void Init(int64_t start, int64_t end);
  // False outside the range.
  bool SetSpanPoint(int64_t p, float gain);
  // -1 all points; false when no point stands at p (true with no points at all).
  bool RemovePoints(int64_t p);
  // The point a right press at x removes, or -1: never a range end.
  int64_t RightPressPoint(int32_t x) const;
  void CopyPoints(const EnvelopeSpanModel& other) { points = other.points; }

 protected:
  int64_t Limit(int64_t position, int64_t s) const override;
  // Its first and last points, on the range ends, only follow the mouse up and down.
  bool FixedEnd() const override;
};

// The spans that take a copy of one track's span: other tracks of its group whose span holds more
// than one point. `groups`: each track's group id; `pointCounts`: each span's point count.
std::vector<int> LinkedSpanTargets(int track, const std::vector<LONG>& groups, const std::vector<size_t>& pointCounts);
