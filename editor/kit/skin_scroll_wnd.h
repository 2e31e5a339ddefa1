// A child window that is one scroll bar filling the window, run by the scroll-bar kit: it forwards
// the bar's scroll messages to its parent as the parent's own, and hands the kit's drawing stages to
// virtual operations when skin drawing is on.
#pragma once

#include "editor/kit/scrollkit/scroll_kit.h"
#include "ui/framework/wnd.h"

class SkinScrollWnd : public CWnd {
 public:
  SkinScrollWnd() = default;
  ~SkinScrollWnd() override = default;

  // Style bit 0 without WS_VSCROLL becomes WS_VSCROLL; otherwise WS_HSCROLL is added.
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int SetScrollInfo(SCROLLINFO* info, UINT mask, BOOL redraw = TRUE);
  BOOL GetScrollInfo(SCROLLINFO* info, UINT flags);
  BOOL GetScrollRange(int* min, int* max);
  BOOL EnableArrows(UINT arrows);
  BOOL SetMinThumbSize(int size);
  BOOL SetBarSize(int arrowLength, int barWidth);
  // SB_HORZ or SB_VERT.
  int Bar() const { return bar_; }

 protected:
  // The kit's stages while skin drawing is on. DrawItem answers nonzero when it drew the item.
  virtual void DrawBeforePaint(HDC dc) { (void)dc; }
  virtual void DrawAfterPaint(HDC dc) { (void)dc; }
  virtual BOOL DrawItem(HDC dc, RECT& rect, UINT bar, UINT item, UINT state);

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnHScroll(UINT code, UINT pos, HWND bar);
  void OnVScroll(UINT code, UINT pos, HWND bar);
  BOOL OnCustomDraw(NMHDR* header, LRESULT* result);

  bool skinDrawing_ = false;
  int bar_ = SB_HORZ;

  DECLARE_MESSAGE_MAP()
};
