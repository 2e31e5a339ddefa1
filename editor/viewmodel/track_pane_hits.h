// What the track pane decides under the mouse: the hit code of a point, its cursor, the edit
// cursor's x while the mouse moves, where the blinking cursor line stands, and the span of the
// data bar in a track's top bar.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/viewmodel/view_geometry.h"
#include "editor/viewmodel/waveform_strokes.h"

// Hit codes.
inline constexpr int kHitNone = 0;
inline constexpr int kHitRow = -1;
inline constexpr int kHitMarkerLane = -2;
inline constexpr int kHitSpectrum = -3;
inline constexpr int kHitTopBarData = -4;
inline constexpr int kHitMarker = -5;
inline constexpr int kHitPencil = 1;
inline constexpr int kHitSelectionStart = 4;
inline constexpr int kHitSelectionEnd = 5;
inline constexpr int kHitSpanSegment = -10;
inline constexpr int kHitSpanPoint = -11;
// Envelope codes: segment -12 - 2 × type, point one less (types 0 volume, 1 left-right, 2 front-rear).
inline constexpr int kHitVolumeSegment = -12;
inline constexpr int kHitVolumePoint = -13;
inline constexpr int kHitPanSegment = -14;
inline constexpr int kHitPanPoint = -15;
inline constexpr int kHitFrontRearSegment = -16;
inline constexpr int kHitFrontRearPoint = -17;

inline bool IsEnvelopeOrSpanCode(int code) { return code <= -10 && code >= -17; }

enum class PaneCursor { kDefault, kHandOffset, kUpArrow, kCross, kSizeWestEast, kSizeAll };

// The tests the hit code asks of the envelopes, the span and the markers; each answers with the
// model's own results (7 point, 6 segment, 0 nothing). `span` answers -1 for a track without a span.
struct HitProbes {
  std::function<int(int track, int32_t x, int32_t y)> span;
  std::function<int(int track, int type, int32_t x, int32_t y)> envelope;
  std::function<bool(int track, int32_t x, int32_t y)> marker;
};

// The cursor line: shown at x, hidden, or left as it is (in edit modes 1 and 2).
struct CursorLineState {
  enum Action { kShow, kHide, kUnchanged } action = kHide;
  int32_t x = 0;
};

// The data bar of a track's top bar; empty when the track has no data.
struct DataBar {
  bool shown = false;
  ViewRect rect;
  bool pressed = false;  // during a track offset drag
};

class TrackPaneHits {
 public:
  TrackPaneHits(const ViewGeometry& geometry, HitProbes probes, PencilState pencil = {})
      : g_(geometry), probes_(std::move(probes)), pencil_(pencil) {}

  // The hit code at (x, y); a press code of 1 is reset to 0 unless the pencil point is hit again.
  int HitTest(int32_t x, int32_t y, int* pressCode) const;
  // The pencil's value on its row, else the track's sample (0 when it can't be read).
  int32_t GetChannelValue(int row, int64_t position) const;
  // The envelope types whose option is on (front-rear only for 5.1 output).
  bool EnvelopeShown(int type) const;

  // The x the edit cursor mark follows: a column's middle when samples are wider than a pixel.
  int32_t MouseMoveX(int32_t x) const;
  CursorLineState UpdateCursor(bool show) const;
  // `offsetDrag`: current minus starting offset of a running track offset drag.
  DataBar TopBarDataBar(int track, int64_t offsetDrag, int pressCode) const;

 private:
  int RowCode(int row, const ViewRect& rowRect, int32_t x, int32_t y, int* pressCode) const;

  const ViewGeometry& g_;
  HitProbes probes_;
  PencilState pencil_;
};

PaneCursor CursorForCode(int code, int pressCode, bool labelEditOpen);
