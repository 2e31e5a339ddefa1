/*
 * Handles mouse and context-menu input for child panes that share a parent view and a single
 * in-place label editor. The parent is captured while the window is being created, and focus
 * changes and the document lookup go through it. The editor is reached through one process-wide
 * link, which may be unset, so the handlers ask OpenEditor first.
 */
#include "editor/kit/owner_draw_wnd.h"

#include "editor/kit/controls_resource.h"
#include "editor/kit/pane_links.h"
#include "kernel/modules.h"
#include "ui/framework/app.h"
#include "ui/framework/view.h"

namespace {

HINSTANCE ResourceModule() {
  if (HINSTANCE module = AfxGetInstanceHandle()) return module;
  return GetModuleHandle(nullptr);
}

InPlaceEditLink*& EditLinkSlot() {
  static InPlaceEditLink* link = nullptr;
  return link;
}

InPlaceLabelEditor* OpenEditor() {
  InPlaceEditLink* link = EditLinkSlot();
  return link ? link->InPlaceEdit() : nullptr;
}

// Climbs to the first window without WS_CHILD, which then owns the popup menu and receives its
// commands.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

}  // namespace

void SetInPlaceEditLink(InPlaceEditLink* link) { EditLinkSlot() = link; }
InPlaceEditLink* GetInPlaceEditLink() { return EditLinkSlot(); }

BEGIN_MESSAGE_MAP(OwnerDrawWnd, CWnd)
ON_WM_CONTEXTMENU()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

OwnerDrawWnd::~OwnerDrawWnd() {
  // The tips window goes first, while the pane's own window still exists; as a member it would
  // otherwise outlive it.
  tips_.reset();
  if (m_hWnd) DestroyWindow();
}

LRESULT OwnerDrawWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
  // Recorded only once the base has accepted the creation, so parent_ is null before that.
  if (message == WM_NCCREATE && result) parent_ = ::GetParent(m_hWnd);
  return result;
}

BOOL OwnerDrawWnd::PreTranslateMessage(MSG* msg) {
  if (tips_) tips_->FilterMessage(msg->hwnd, msg->message);
  return CWnd::PreTranslateMessage(msg);
}

PaneDocument* OwnerDrawWnd::ViewDocument() const {
  auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(parent_));
  return view ? dynamic_cast<PaneDocument*>(view->GetDocument()) : nullptr;
}

UINT OwnerDrawWnd::ContextMenuId() const {
  PaneDocument* document = ViewDocument();
  return document && document->HasRangeSelection() ? IDR_RANGE_MENU : IDR_CURSOR_MENU;
}

void OwnerDrawWnd::FocusParent() {
  if (parent_ && ::GetFocus() != parent_) ::SetFocus(parent_);
}

void OwnerDrawWnd::OnContextMenu(CWnd*, CPoint point) {
  if (InPlaceLabelEditor* editor = OpenEditor()) {
    if (editor->IsReadOnly()) EditLinkSlot()->CloseInPlaceEdit();
    else if (parent_) ::SetFocus(parent_);
  }
  HMENU menu = LoadMenu(ResourceModule(), MAKEINTRESOURCE(ContextMenuId()));
  if (!menu) return;
  POINT at{point.x, point.y};
  // A request from the keyboard carries -1, -1 in place of a mouse position; the menu then opens 4
  // pixels inside the pane's corner.
  if (at.x == -1 || at.y == -1) {
    at = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &at);
  }
  if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, TopLevelOf(m_hWnd), nullptr);
  DestroyMenu(menu);
}

void OwnerDrawWnd::OnLButtonDown(UINT, CPoint point) {
  if (InPlaceLabelEditor* editor = OpenEditor()) {
    HWND box = editor->Window();
    RECT r{};
    if (box && ::GetWindowRect(box, &r)) {
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      // Shrinks the box by 2 pixels at each side and 4 at top and bottom, so a 100 x 20 box
      // accepts clicks in its inner 96 x 12 and its border counts as outside.
      InflateRect(&r, -2, -4);
      if (PtInRect(&r, POINT{point.x, point.y})) {
        if (::GetFocus() != box) {
          EditLinkSlot()->ToggleInPlaceEdit();
          return;
        }
        // The pane received this click, so it is converted to the box's coordinates and passed on,
        // which lets the box place its caret.
        POINT inBox{point.x, point.y};
        ::MapWindowPoints(m_hWnd, box, &inBox, 1);
        ::SendMessage(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inBox.x, inBox.y));
        return;
      } else if (editor->IsReadOnly()) {
        EditLinkSlot()->CloseInPlaceEdit();
      } else {
        FocusParent();
      }
    } else if (editor->IsReadOnly()) {
      EditLinkSlot()->CloseInPlaceEdit();
    } else {
      FocusParent();
    }
  }
  FocusParent();
}

void OwnerDrawWnd::OnLButtonDblClk(UINT, CPoint) {
  if (InPlaceLabelEditor* editor = OpenEditor()) {
    if (editor->IsReadOnly()) EditLinkSlot()->CloseInPlaceEdit();
    else FocusParent();
  }
}

void OwnerDrawWnd::OnRButtonUp(UINT flags, CPoint) {
  // A right click that is part of another gesture raises no menu.
  if (flags & (MK_LBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) return;
  // Default processing turns the release into WM_CONTEXTMENU, which leads to OnContextMenu.
  Default();
}
