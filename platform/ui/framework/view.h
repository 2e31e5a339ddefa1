// Views: the windows that show a document inside a frame, and views that scroll.
#pragma once

#include "ui/framework/frames.h"

class VS_PLATFORM_API CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnPrepareDC(CDC* dc) { (void)dc; }
  virtual void OnInitialUpdate();
  // The document changed; the default repaints the view.
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 protected:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;
};

#define MM_TEXT 1

// A view over an area larger than its window: keeps the scroll position and moves the origin of
// every drawing context by it.
class VS_PLATFORM_API CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)
 public:
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = CSize(0, 0), SIZE line = CSize(0, 0));
  CPoint GetScrollPosition() const { return position_; }
  CPoint GetDeviceScrollPosition() const { return position_; }
  CSize GetTotalSize() const { return total_; }
  void ScrollToPosition(POINT point);
  void OnPrepareDC(CDC* dc) override;
  // The largest position along each axis for the current window size.
  CPoint MaxPosition() const;
  void OnHScroll(UINT code, UINT pos, HWND bar);
  void OnVScroll(UINT code, UINT pos, HWND bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void Scroll(int axis, UINT code, UINT pos);
  // Tells the window's scroll bars the range, page and position.
  void UpdateBars();
  int mapMode_ = MM_TEXT;
  CSize total_, page_, line_;
  CPoint position_;
};
