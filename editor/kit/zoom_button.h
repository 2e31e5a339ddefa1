// The two-half button in the view's corner: one half zooms in, the other out, and holding a half
// repeats its command every 200 ms while the cursor stays on it.
#pragma once

#include "editor/kit/owner_draw_wnd.h"

class ZoomButton : public OwnerDrawWnd {
 public:
  static constexpr UINT_PTR kRepeatTimer = 451;
  static constexpr UINT kRepeatMs = 200;
  static constexpr int kCell = 16;

  // Horizontal: left half 1005 (Zoom In), right half 1007 (Zoom Out). Vertical: top half 1006,
  // bottom half 1008.
  explicit ZoomButton(bool horizontal) : horizontal_(horizontal) {}
  void SetOwnerView(HWND view) { owner_ = view; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  char PressedHalf() const { return pressed_; }
  bool InPressed() const { return inPressed_; }
  bool OutPressed() const { return outPressed_; }
  bool Repeating() const { return timer_ != 0; }
  UINT InCommand() const { return horizontal_ ? 1005 : 1006; }
  UINT OutCommand() const { return horizontal_ ? 1007 : 1008; }
  // The half of the client area holding a point: 'I', 'O' or blank.
  char HalfAt(POINT point, RECT* half) const;

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);

 private:
  void Press(POINT point);
  void Release();
  void StartRepeat();
  void RepaintHalf();
  void DrawCell(HDC dc, const RECT& cell, bool pressed);

  bool horizontal_;
  HWND owner_ = nullptr;
  char pressed_ = ' ';
  bool inPressed_ = false;
  bool outPressed_ = false;
  RECT half_{};
  UINT_PTR timer_ = 0;
  bool captured_ = false;

  DECLARE_MESSAGE_MAP()
};
