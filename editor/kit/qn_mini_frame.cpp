/*
 * Runs a floating tool window whose non-client area is handled by a CaptionSkin. WindowProc offers
 * each message to SkinnedMessage first; creation, closing, sizing and painting are answered there
 * for every frame, the rest only once EnableCaptionSkin has set skinned_, and what is left goes to
 * CMiniFrameWnd. Track sizes live in the skin and feed both placement correction and
 * WM_GETMINMAXINFO. The frame keeps a plain pointer to its client, which it drops in
 * PostNcDestroy.
 */
#include "editor/kit/qn_mini_frame.h"

#include <cstdlib>

#include "ui/cursors.h"
#include "ui/monitors.h"
#include "ui/paint.h"

IMPLEMENT_DYNCREATE(CQnMiniFrame, CMiniFrameWnd)

RECT CorrectToTrackSizes(RECT r, SIZE minimum, SIZE maximum) {
  // The top left corner stays put and only right and bottom move. A side whose minimum equals its
  // maximum is forced to that size: with both heights 200, a rectangle 350 high becomes 200.
  // Otherwise a side above its maximum is left alone.
  if (minimum.cy > 0 && r.bottom - r.top < minimum.cy) r.bottom = r.top + minimum.cy;
  if (minimum.cx > 0 && r.right - r.left < minimum.cx) r.right = r.left + minimum.cx;
  if (minimum.cy == maximum.cy) r.bottom = r.top + minimum.cy;
  if (minimum.cx == maximum.cx) r.right = r.left + minimum.cx;
  return r;
}

CQnMiniFrame::CQnMiniFrame() : caption_(std::make_unique<CaptionSkin>()) {}

CQnMiniFrame::~CQnMiniFrame() = default;

void CQnMiniFrame::SetButtons(UINT flags) { caption_->SetFlags(flags); }

void CQnMiniFrame::SetTrackSizes(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  caption_->SetTrackSizes(minWidth, minHeight, maxWidth, maxHeight);
}

void CQnMiniFrame::GetTrackSizes(SIZE* minimum, SIZE* maximum) { caption_->GetTrackSizes(minimum, maximum); }

RECT CQnMiniFrame::GetBorders() { return caption_->GetBorders(); }

void CQnMiniFrame::EnableCaptionSkin(UINT flags) {
  skinned_ = true;
  SetButtons(flags);
  caption_->Attach("frame", flags);
}

void CQnMiniFrame::SetClient(CWnd* client) {
  client_ = client;
  caption_->SetClient(client);
}

void CQnMiniFrame::ApplyPlacement(const WINDOWPLACEMENT& placement) {
  SIZE minimum{}, maximum{};
  GetTrackSizes(&minimum, &maximum);
  WINDOWPLACEMENT corrected = placement;
  // SetWindowPlacement needs the structure's size here, so the caller's value is not relied on.
  corrected.length = sizeof(corrected);
  corrected.rcNormalPosition = CorrectToTrackSizes(placement.rcNormalPosition, minimum, maximum);
  ::SetWindowPlacement(m_hWnd, &corrected);
}

void CQnMiniFrame::RestorePlacement(const WINDOWPLACEMENT& placement, bool rolledUp) {
  // The placement goes first so that an unrolled frame lays its client out at full size; once
  // rolled up, WM_SIZE no longer moves the client.
  ApplyPlacement(placement);
  SetRolledUp(rolledUp);
}

BOOL CQnMiniFrame::PreTranslateMessage(MSG* msg) {
  if (skinned_ && caption_->PreTranslateMessage(msg)) return TRUE;
  return CMiniFrameWnd::PreTranslateMessage(msg);
}

BOOL CQnMiniFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // Children are asked in z-order and the first to handle the command ends the search.
  // FromHandlePermanent yields null for a child without a lasting CWnd, and such children are
  // skipped.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    CWnd* window = CWnd::FromHandlePermanent(child);
    if (window && window->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  }
  return CMiniFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// The shared flag must fall before the base call, which may delete this object; holders of
// Lifetime() can still read it afterwards.
void CQnMiniFrame::PostNcDestroy() {
  client_ = nullptr;
  caption_->SetClient(nullptr);
  caption_->SetOwner(nullptr);
  *alive_ = false;
  CMiniFrameWnd::PostNcDestroy();
}

LRESULT CQnMiniFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (SkinnedMessage(message, wParam, lParam, &result)) return result;
  return CMiniFrameWnd::WindowProc(message, wParam, lParam);
}

bool CQnMiniFrame::SkinnedMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      caption_->SetOwner(this);
      return true;
    case WM_CLOSE:
      // Tool windows are hidden, never destroyed, by their close button.
      ShowWindow(SW_HIDE);
      return true;
    case WM_SIZE:
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      // A rolled-up frame leaves the client at its old size, rather than squeezing it into the
      // title bar's height.
      if (client_ && client_->m_hWnd && !caption_->IsRolledUp()) {
        client_->MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
      }
      return true;
    case WM_PAINT: {
      // The client covers the frame's own area.
      PAINTSTRUCT ps;
      // The empty paint pair validates the update region; without it WM_PAINT would keep coming
      // back.
      if (::BeginPaint(m_hWnd, &ps)) ::EndPaint(m_hWnd, &ps);
      return true;
    }
    default: break;
  }
  if (!skinned_) return false;
  switch (message) {
    case WM_NCPAINT: caption_->Paint(caption_->HotPart()); return true;
    case WM_NCACTIVATE: *result = caption_->OnNcActivate(static_cast<BOOL>(wParam)); return true;
    case WM_FLOATSTATUS: *result = 1; return true;
    case WM_NCCALCSIZE:
      *result = 0;
      // When wParam is false, lParam points to a lone RECT, which sits where the first rectangle
      // of NCCALCSIZE_PARAMS would be.
      caption_->OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
      return true;
    // The signed macros keep negative screen coordinates, which occur on monitors left of or above
    // the primary one.
    case WM_NCHITTEST: *result = caption_->OnNcHitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return true;
    case WM_NCLBUTTONDBLCLK:
      caption_->OnNcLButtonDblClk();
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      return true;
    // These end here with result 0, so the platform does not start its own caption dragging or
    // button tracking.
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE: return true;
    case WM_LBUTTONUP: {
      const int hot = caption_->HotPart();
      if (hot == CaptionSkin::kModeAPart || hot == CaptionSkin::kModeBPart) {
        // Either mode part flips the mode instead of choosing one: 1 becomes 0, and 0 becomes 1.
        mode_ = !mode_;
        ApplyMode();
      } else if (hot == CaptionSkin::kHelpPart) {
        OnHelpButton();
      }
      RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      return true;
    }
    case WM_GETMINMAXINFO:
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
      return true;
    case WM_SETCURSOR: *result = OnSetCursor(static_cast<short>(LOWORD(lParam))); return true;
    case WM_SYSCOMMAND:
      // Painting comes first because the default handling of a move or size command runs its own
      // loop and returns only when that ends.
      caption_->Paint(caption_->HotPart());
      *result = CMiniFrameWnd::WindowProc(message, wParam, lParam);
      return true;
    default: return false;
  }
}

void CQnMiniFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (!info) return;
  RECT area{0, 0, 1024, 768};
  if ((GetStyle() & WS_CHILD) && GetParent()) {
    GetParent()->GetClientRect(&area);
  } else {
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  }
  SIZE minimum{}, maximum{};
  GetTrackSizes(&minimum, &maximum);
  // A negative maximum means the whole available area: -1 by 300 in a 1920 by 1040 work area gives
  // 1920 by 300.
  const LONG width = maximum.cx < 0 ? area.right - area.left : maximum.cx;
  const LONG height = maximum.cy < 0 ? area.bottom - area.top : maximum.cy;
  info->ptMaxSize = POINT{width, height};
  info->ptMaxTrackSize = POINT{width, height};
  info->ptMaxPosition = POINT{area.left, area.top};
  info->ptMinTrackSize = POINT{std::abs(minimum.cx), std::abs(minimum.cy)};
  // Rolled up, the smallest and largest heights are both the caption's, so only the width can
  // still be dragged.
  if (caption_->IsRolledUp()) {
    const LONG caption = caption_->GetBorders().top;
    info->ptMaxTrackSize.y = info->ptMaxSize.y = caption;
    info->ptMinTrackSize.y = caption;
  }
}

BOOL CQnMiniFrame::OnSetCursor(LRESULT hit) {
  const char* cursor = IDC_ARROW;
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: cursor = IDC_SIZEWE; break;
    case HTTOP:
    case HTBOTTOM: cursor = IDC_SIZENS; break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: cursor = IDC_SIZENWSE; break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: cursor = IDC_SIZENESW; break;
    default: break;
  }
  ::SetCursor(::LoadCursor(nullptr, cursor));
  return TRUE;
}
