// The strip above the multitrack view's track area: ticks and labels in the view's display unit,
// the selection band, the ruler row's marker flags and the edit cursor line. Pressing on it selects
// time or drags markers; other tools snap to its ticks. The tick layout, the labels and the hit
// codes are computed without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/owner_draw_wnd.h"
#include "editor/kit/pane_host.h"
#include "editor/kit/time_text.h"
#include "editor/viewmodel/view_inputs.h"

inline constexpr UINT kMarkerMenu = 410;

// Hit codes of the ruler.
inline constexpr int kRulerHitMarker = -4;
inline constexpr int kRulerHitUpper = -2;
inline constexpr int kRulerHitLower = -3;
inline constexpr int kRulerHitSelectionStart = 4;
inline constexpr int kRulerHitSelectionEnd = 5;

struct RulerTicks {
  bool valid = false;
  TickLayout layout;
  // Time per tick in 1/10000 s for the time units, samples per tick for the sample unit.
  double labelStep = 0;
};

// The ticks for the view's scale and origin: none without a zoom, a sample rate the unit needs,
// a frame rate the unit needs or a digit width.
RulerTicks ComputeRulerTicks(PaneHost& host, UINT unit, double frameRate, int digitWidth);
// A label's text: `value` in 1/10000 s for the time units, in samples for the sample unit.
std::string FormatRulerLabel(UINT unit, double frameRate, double labelStep, double value);
// What one paint of the ruler draws over the track area, in client columns: enough to tell
// whether the pixels of an earlier paint, moved by a scroll, show what a paint now would.
struct RulerScene {
  RECT client{}, area{};
  RulerTicks ticks;
  UINT unit = 0;
  double frameRate = 0;
  // The label font's widest character: a label reaches no further than one per letter and one more.
  LONG widest = 0;
  bool selection = false, bandFilled = false;
  int bandLeft = 0, bandRight = 0;
  // -1 when the host cannot say.
  int markerLabels = -1;
};

// The columns of the scene's ticks, as the paint steps them, with their indices.
struct RulerTick {
  int column = 0;
  int64_t index = 0;
};
std::vector<RulerTick> RulerTickColumns(const RulerScene& scene);
// Whether `before`, moved right by dx, shows over the columns [keptLeft, keptRight) what `after`
// shows there: the same ticks, labels and selection band; no marker labels in either.
bool RulerMovesBy(const RulerScene& before, const RulerScene& after, int dx, int keptLeft, int keptRight);

// The code of a point from what lies under it; -1 for a missing selection edge.
int RulerHitCode(bool overMarker, int selectionStartX, int selectionEndX, int x, int y, int clientHeight);

class TimeRuler : public OwnerDrawWnd {
 public:
  TimeRuler() = default;

  // Takes the parent view as the pane host; with `host`, that one instead. Measures the digit.
  void Attach(PaneHost* host = nullptr);
  // 0 keeps the unit, a frame rate of 0 keeps the frame rate; recomputes the tick layout.
  void SetUnit(UINT unit, double frameRate);
  void GetTickLayout(double* firstOffset, int64_t* firstIndex, double* spacing) const;
  const RulerTicks& Ticks() const { return ticks_; }
  // The position of the tick at or before a position.
  int64_t SnapToTick(int64_t position) const;
  int HitTest(int x, int y);
  // Inverts the edit cursor's column, so drawing it twice leaves no trace; null: the window's own DC.
  void DrawEditCursor(HDC dc);
  // After the view scrolled by dx pixels: moves the pixels of the track area and leaves the columns
  // [left, right) to the next paint, which checks that the moved ones show what a repaint would
  // and repaints all when not. False when no move is tried (a paint pending, the background's
  // pattern not repeating at dx, the window changed since its last paint); the caller repaints.
  bool ScrollTicks(int dx, int left, int right);
  std::string FormatLabel(double value) const { return FormatRulerLabel(unit_, frameRate_, ticks_.labelStep, value); }

  UINT Unit() const { return unit_; }
  double FrameRate() const { return frameRate_; }
  SIZE DigitSize() const { return digit_; }
  int HoverCode() const { return hover_; }
  int PressedCode() const { return pressed_; }
  PaneHost* Host() const { return host_; }
  // The part of the client the last paint drew and copied out.
  const RECT& LastPaint() const { return lastPaint_; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  LRESULT OnCancelMode(WPARAM wParam, LPARAM lParam);
  void OnContextMenu(CWnd* wnd, CPoint point);

 private:
  RulerScene Describe(HDC dc, const RECT& client);
  // Paints what lies in `part` of the client; the buffer's other pixels are left as they were.
  void Paint(HDC dc, const RulerScene& scene, const RECT& part);
  // The edit cursor's column, -1 when none shows.
  int CursorColumn();
  // The cursor's inversion of a column, into `dc` or, when null, on the window.
  void InvertColumn(int column, HDC dc = nullptr);
  // Inverts a column on the window and keeps account of it.
  void InvertOnWindow(int column);
  bool InPlaceEditOpen() const;

  PaneHost* host_ = nullptr;
  UINT unit_ = kTimeUnitHms;
  double frameRate_ = 30.0;
  RulerTicks ticks_;
  // Kept between paints: each paint fills all it copies out.
  OffscreenDC buffer_;
  // The window shows the last paint's scene with the columns of `inverted_` inverted over it: the
  // cursor's column the paint drew and those inverted on the window since (twice cancels out).
  RulerScene painted_;
  bool paintedValid_ = false;
  std::vector<int> inverted_;
  // Set by ScrollTicks until the paint after it: how far the pixels moved, the strip left to paint.
  int movedBy_ = 0;
  RECT strip_{};
  RECT lastPaint_{};
  SIZE digit_{7, 13};
  int hover_ = 0;
  int pressed_ = 0;

  DECLARE_MESSAGE_MAP()
};
