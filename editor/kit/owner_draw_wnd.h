// The common base of the view's owner-drawn child windows (ruler, track panes, header and scale
// panes, zoom buttons): it remembers the parent view, gives them one context menu and one set of
// rules for the in-place label editor, and feeds their input to an optional tips window.
#pragma once

#include <memory>

#include "editor/kit/tips_window.h"
#include "ui/framework/wnd.h"

class PaneDocument;

class OwnerDrawWnd : public CWnd {
 public:
  OwnerDrawWnd() = default;
  ~OwnerDrawWnd() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND ParentView() const { return parent_; }
  TipsWindow* Tips() const { return tips_.get(); }
  void SetTips(std::unique_ptr<TipsWindow> tips) { tips_ = std::move(tips); }
  // The parent view's multitrack document, or null.
  PaneDocument* ViewDocument() const;
  // 413 when the view's document has a selected range, else 409.
  UINT ContextMenuId() const;

 protected:
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  // Gives the parent view the focus, which ends an in-place edit.
  void FocusParent();

  HWND parent_ = nullptr;
  std::unique_ptr<TipsWindow> tips_;

  DECLARE_MESSAGE_MAP()
};
