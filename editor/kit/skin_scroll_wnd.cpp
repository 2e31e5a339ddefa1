/*
 * Wraps one scroll bar of the kit in a child window. Create picks the direction through the window
 * style, OnCreate attaches the kit and stores that direction in bar_, and the setters and getters
 * then pass bar_ on. Scroll messages go up to the parent, while paint notifications come back here
 * and are split into the virtual drawing steps.
 */
#include "editor/kit/skin_scroll_wnd.h"

BEGIN_MESSAGE_MAP(SkinScrollWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_NOTIFY_REFLECT_EX(scrollkit::kCustomDraw, OnCustomDraw)
END_MESSAGE_MAP()

BOOL SkinScrollWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if ((style & 1) && !(style & WS_VSCROLL)) {
    style = (style & ~1u) | WS_VSCROLL;
  } else {
    // A style that already has WS_VSCROLL gets this bit too; OnCreate tests WS_VSCROLL first, so
    // bar_ is still vertical.
    style |= WS_HSCROLL;
  }
  return CWnd::Create(nullptr, "", style, rect, parent, id);
}

int SkinScrollWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  scrollkit::Initialize(m_hWnd);
  bar_ = (GetStyle() & WS_VSCROLL) ? SB_VERT : SB_HORZ;
  return 0;
}

void SkinScrollWnd::OnSize(UINT, int, int) {
  Default();
  // The bar fills the window: its whole size, not the client area the bar leaves.
  RECT window{};
  GetWindowRect(&window);
  const int size = bar_ == SB_VERT ? window.right - window.left : window.bottom - window.top;
  // Arrow length and bar width both become the window's thickness: a vertical bar 16 wide gets 16
  // x 16 arrows.
  scrollkit::SetSize(m_hWnd, bar_, size, size);
}

void SkinScrollWnd::OnHScroll(UINT code, UINT pos, HWND) {
  // Packs the message again with the position in the high word: code 5 at position 300 gives
  // 0x012C0005. The zero last argument makes it look like the parent's own bar.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_HSCROLL, (static_cast<WPARAM>(pos) << 16) | (code & 0xFFFF), 0);
}

void SkinScrollWnd::OnVScroll(UINT code, UINT pos, HWND) {
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_VSCROLL, (static_cast<WPARAM>(pos) << 16) | (code & 0xFFFF), 0);
}

BOOL SkinScrollWnd::OnCustomDraw(NMHDR* header, LRESULT* result) {
  if (!skinDrawing_) return FALSE;
  auto* draw = reinterpret_cast<scrollkit::CustomDraw*>(header);
  *result = scrollkit::kDoDefault;
  switch (draw->stage) {
    case scrollkit::kStagePrePaint:
      DrawBeforePaint(draw->hdc);
      *result = scrollkit::kSkipDefault;
      break;
    case scrollkit::kStagePostPaint:
      DrawAfterPaint(draw->hdc);
      break;
    case scrollkit::kStageItemPrePaint: {
      // A copy, so a DrawItem that changes its rectangle leaves the kit's untouched.
      RECT rect = draw->rect;
      if (DrawItem(draw->hdc, rect, draw->bar, draw->item, draw->state)) *result = scrollkit::kSkipDefault;
      break;
    }
    default:
      break;
  }
  return TRUE;
}

BOOL SkinScrollWnd::DrawItem(HDC, RECT&, UINT, UINT, UINT) { return FALSE; }

int SkinScrollWnd::SetScrollInfo(SCROLLINFO* info, UINT mask, BOOL redraw) {
  if (!info) return 0;
  // Overwrites the mask in the caller's structure, so a value set there beforehand is lost.
  info->fMask = mask;
  return scrollkit::SetScrollInfo(m_hWnd, bar_, info, redraw);
}

BOOL SkinScrollWnd::GetScrollInfo(SCROLLINFO* info, UINT flags) {
  if (!info) return FALSE;
  info->fMask = flags;
  return scrollkit::GetScrollInfo(m_hWnd, bar_, info);
}

BOOL SkinScrollWnd::GetScrollRange(int* min, int* max) { return scrollkit::GetScrollRange(m_hWnd, bar_, min, max); }

BOOL SkinScrollWnd::EnableArrows(UINT arrows) { return scrollkit::EnableScrollBar(m_hWnd, bar_, arrows); }

BOOL SkinScrollWnd::SetMinThumbSize(int size) { return scrollkit::SetMinThumbSize(m_hWnd, bar_, size); }

BOOL SkinScrollWnd::SetBarSize(int arrowLength, int barWidth) {
  return scrollkit::SetSize(m_hWnd, bar_, arrowLength, barWidth);
}
