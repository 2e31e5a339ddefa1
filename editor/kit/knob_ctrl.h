// The owner-drawn linear slider. It takes over an existing child window (a dialog's static),
// draws a groove, ticks, end marks and a shaded thumb in the system colours, maps the thumb's pixel
// position onto a real value between a minimum and a maximum, and tells its parent of every move
// with WM_HSCROLL: low word the code (4 set, 5 tracking, or the arrow key's code), high word the
// position, lParam the control.
#pragma once

#include "editor/kit/helpers.h"
#include "ui/gdi.h"

class KnobCtrl : public WindowSubclass {
 public:
  enum Style : unsigned {
    kEndMarks = 1,
    kTickMarks = 2,
    kAlignBottom = 4,
    kNoSnap = 8,
  };
  enum Hit { kHitNone = 0, kHitThumb = 1, kHitTrack = 2 };
  static constexpr WORD kCodeSet = 4;
  static constexpr WORD kCodeTracking = 5;

  KnobCtrl() = default;
  ~KnobCtrl() override;

  BOOL Attach(HWND hwnd) override;
  LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  BOOL SetStyle(unsigned style);
  // Nonzero: vertical with a 15 x 18 thumb; zero: horizontal with an 18 x 15 thumb.
  void SetMode(int vertical);
  // 0 below 2 ticks.
  BOOL SetTickCount(int count);
  double GetValue() const;
  // 0 without travel or range (nothing changes) or when the thumb had to be clamped.
  int SetValue(double value);
  void Redraw();

  // Lays the slider out in the client rectangle.
  void Layout();
  void Layout(const RECT& client);
  int HitTest(POINT point) const;
  RECT ThumbRect() const;
  // A clicked offset along a horizontal slider, snapped to the nearest tick when ticks snap.
  int Snap(int offset) const;

  int Position() const { return position_; }
  int Length() const { return length_; }
  double Spacing() const { return spacing_; }
  BOOL Pinned() const { return pinned_; }
  bool IsHorizontal() const { return horizontal_ != 0; }
  const RECT& Track() const { return track_; }
  const RECT& Groove() const { return groove_; }
  int Hover() const { return hover_; }

  // Written by the owner.
  double minimum = 0;
  double maximum = 0;
  // Value change per arrow key; 0 moves one pixel.
  double keyStep = 0;
  // 0 short ticks above the track, 1 long ticks across it (horizontal only).
  int tickStyle = 0;
  HINSTANCE cursorModule = nullptr;

 private:
  void OnLButtonDown(POINT point);
  void OnMouseMove(WPARAM keys, POINT point);
  void OnLButtonUp(POINT point);
  void RunDrag();
  void OnKey(UINT key);
  BOOL OnSetCursor(LPARAM lParam);
  void Notify(WORD code);
  void MoveThumb(int position);
  // The offset of a client point from the track's start along the slider.
  int OffsetOf(POINT point) const;
  void Paint(HDC dc);
  void DrawFocus(HDC dc);

  BOOL pinned_ = FALSE;
  double value_ = 0;
  int horizontal_ = 1;
  int enabled_ = 1;
  int length_ = 0;
  int position_ = 0;
  unsigned style_ = 0;
  int tickCount_ = 0;
  double spacing_ = 0;
  int thumbWidth_ = 18;
  int thumbHeight_ = 15;
  RECT groove_{};
  RECT track_{};
  int hover_ = kHitNone;
};
