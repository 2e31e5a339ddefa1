// The view's small windows: the overview strip, the three boxes of the ruler row and the corner,
// and the plain window standing in for a pane that is not there yet.
#pragma once

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/owner_draw_wnd.h"
#include "editor/viewmodel/small_panes.h"

class CQnMultiTrackView;

inline constexpr UINT kStringGroupAllTracks = 22021;  // "Enable grouping for all tracks"

// A child that only fills itself with the view's background.
class PlaceholderPane : public CWnd {
 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
};

class OverviewPane : public CWnd {
 public:
  void SetOwner(CQnMultiTrackView* view) { owner_ = view; }
  // Repaints at once: the columns whose bars moved, or all when more changed.
  void Refresh();
  void Paint(HDC dc, const RECT& client);

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  // All a paint's pixels follow from.
  struct Look {
    RECT client{};
    HBRUSH background = nullptr;
    COLORREF colours[4]{};
    OverviewBars bars;
  };
  Look LookNow(const RECT& client) const;
  static bool SameBesidesBars(const Look& a, const Look& b);

  CQnMultiTrackView* owner_ = nullptr;
  // Kept between paints: each paint fills what it copies out.
  OffscreenDC buffer_;
  // What the window shows, while `shownValid_`; what Refresh asked a paint of the changed columns for.
  Look shown_, asked_;
  bool shownValid_ = false;
  bool hover_ = false;
};

// The boxes: owner-drawn, never erased.
class ViewBox : public OwnerDrawWnd {
 public:
  void SetOwner(CQnMultiTrackView* view) { owner_ = view; }

 protected:
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()
  CQnMultiTrackView* owner_ = nullptr;
};

class GroupButtonBox : public ViewBox {
 public:
  // 1 on the button.
  int HitTest(int x, int y);
  bool Pressed() const { return pressed_; }

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnCaptureChanged(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  RECT ButtonRect() const;
  bool pressed_ = false;
  bool hover_ = false;
};

class RulerGapBox : public ViewBox {
 protected:
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()
};

class CornerBox : public ViewBox {
 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()
};
