// The skinned slider: takes over a static control of the page and draws a track, end and tick
// marks and a thumb from the skin pictures. It works in slider units (the page scales its
// parameter) and in pixels of the track, and posts every change the user makes to its parent as
// WM_HSCROLL (horizontal or not) with MAKEWPARAM(code, pixel position) and its window in lParam.
#pragma once

#include "effects/framework/skin_control.h"
#include "effects/framework/skin_image.h"

namespace vs::fx {

// Style bits.
inline constexpr DWORD kSliderEndMarks = 1;
inline constexpr DWORD kSliderTicks = 2;    // tick marks, and snapping to them
inline constexpr DWORD kSliderTrackAtBottom = 4;
inline constexpr DWORD kSliderNoSnap = 8;

class SkinSlider : public SkinControl {
 public:
  SkinSlider();
  ~SkinSlider() override;

  BOOL Attach(HWND window) override;
  void Detach() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetVertical(bool vertical);
  // Replaces the style bits.
  BOOL SetStyle(DWORD bits);
  // FALSE below 2; else shortens the track to a whole number of tick steps.
  BOOL SetTickCount(int count);
  void SetCursorModule(HMODULE module) { cursorModule_ = module; }

  // The value at the thumb (or the one set exactly); 0 when not laid out or the range is empty.
  double GetValue();
  // Clamps `value` into the range and moves the thumb there; FALSE when not laid out or the range
  // is empty. Does not repaint.
  BOOL SetValue(double value);
  double GetResetValue() const;
  // Repaints the whole control, without erasing.
  void Invalidate();
  void Layout();
  // Draws into `dc`, or the window's own when null, through one off-screen bitmap.
  void Paint(HDC dc = nullptr);

  // Slider units, written directly by the page.
  double minimum = 0;
  double maximum = 0;
  double resetValue = 0;
  double keyStep = 0;
  // 0 short ticks above the track, 1 tick lines across it.
  int tickStyle = 0;

  // Read by tests and the page.
  int MaxPosition() const { return maxPos_; }
  int Position() const { return pos_; }
  RECT TrackRect() const { return track_; }
  RECT ThumbRect() const;
  double TickSpacing() const { return tickSpacing_; }
  bool Horizontal() const { return horizontal_; }

 private:
  // 0 nothing, 1 thumb, 2 track.
  int HitTest(POINT p) const;
  bool Snaps() const;
  int Snap(int b) const;
  void Post(int code);
  bool HandleKey(WPARAM key);
  void Drag();
  void OnMouseMove(WPARAM keys, POINT p);
  void OnLeftDown(POINT p);
  void OnLeftUp(POINT p);
  void DrawMarks(HDC dc);

  bool exact_ = false;
  double value_ = 0;
  bool horizontal_ = true;
  bool enabled_ = true;
  int maxPos_ = 0;
  int pos_ = 0;
  DWORD style_ = kSliderEndMarks;
  int tickCount_ = 0;
  double tickSpacing_ = 0;
  int thumbWidth_ = 0, thumbHeight_ = 0;
  int middle_ = 0;
  int leftMark_ = 0, rightMark_ = 0;
  RECT track_{};
  int hover_ = 0;
  HMODULE cursorModule_ = nullptr;
  bool rightDown_ = false;
  SkinImage thumbH_, thumbV_, thumbHDim_, thumbVDim_, trackH_, trackV_;

};

}  // namespace vs::fx
