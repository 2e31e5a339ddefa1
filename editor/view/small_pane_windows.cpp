/*
 * Paints the view's small child windows and handles the mouse in them. The placeholder and the
 * boxes redraw their whole client area through PaintBuffered, whereas the overview keeps its
 * buffer and remembers the look it last showed, so that Refresh can repaint just the columns whose
 * bars moved. Selection, grouping and scroll state live in the owning view, its document and the
 * edit tool; the handlers change them there and then invalidate what shows them. owner_ may be
 * null and is tested before use.
 */
#include "editor/view/small_pane_windows.h"

#include <algorithm>
#include <utility>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/skin_images.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/waveform_renderer.h"
#include "ui/cursors.h"
#include "ui/framework/app.h"

namespace {

inline constexpr int kImageViewTop = 22;
inline constexpr int kImageMultiIcon = 131;

ViewRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Paints through an off-screen copy of the client area.
template <class Draw>
void PaintBuffered(CWnd* wnd, Draw draw) {
  // CPaintDC comes before the early returns because its BeginPaint validates the update area;
  // without that, Windows would keep sending WM_PAINT.
  CPaintDC paint(wnd);
  RECT client{};
  ::GetClientRect(wnd->m_hWnd, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  OffscreenDC offscreen;
  HDC dc = offscreen.Create(paint.m_hDC, client);
  if (!dc) return;
  draw(dc, client);
  BitBlt(paint.m_hDC, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
}

}  // namespace

// ---- PlaceholderPane ----

BEGIN_MESSAGE_MAP(PlaceholderPane, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void PlaceholderPane::OnPaint() {
  PaintBuffered(this, [](HDC dc, const RECT& client) { FillSolid(dc, FromRect(client), ViewColour(17)); });
}

// ---- OverviewPane ----

BEGIN_MESSAGE_MAP(OverviewPane, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

OverviewPane::Look OverviewPane::LookNow(const RECT& client) const {
  Look look;
  look.client = client;
  look.background = GetSkinPatternBrush(kImageNaviBackground);
  // These are the colour numbers Paint fills with. One used there but left out here could change
  // without Refresh noticing.
  const int colours[4] = {14, 48, 49, 50};
  for (int i = 0; i < 4; ++i) look.colours[i] = ViewColour(colours[i]);
  if (owner_) look.bars = LayoutOverview(FromRect(client), owner_->Geometry());
  return look;
}

// A look whose bars are not shown matches nothing, not even itself, so Refresh then repaints the
// whole window.
bool OverviewPane::SameBesidesBars(const Look& a, const Look& b) {
  return EqualRect(&a.client, &b.client) && a.background == b.background &&
         std::equal(a.colours, a.colours + 4, b.colours) && a.bars.shown && b.bars.shown && a.bars.inner == b.bars.inner;
}

void OverviewPane::Refresh() {
  if (!m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const Look now = LookNow(client);
  RECT pending{};
  // An update region that is already pending also forces a full repaint, since the pixels in it
  // can no longer be taken to match shown_.
  if (!shownValid_ || !SameBesidesBars(shown_, now) || ::GetUpdateRect(m_hWnd, &pending, FALSE)) {
    Invalidate(TRUE);
  } else {
    // The pixels are fills, column for column the same at any width of paint: only the columns a
    // bar left or reached change.
    int left = client.right, right = client.left;
    const std::pair<ViewRect, ViewRect> bars[] = {{shown_.bars.data, now.bars.data},
                                                  {shown_.bars.visible, now.bars.visible},
                                                  {shown_.bars.selection, now.bars.selection}};
    // left and right start crossed over, which means no columns until a bar widens them. A bar
    // going from 40..60 to 45..65 gives 40..65.
    for (const auto& [before, after] : bars) {
      if (before == after) continue;
      for (const ViewRect& r : {before, after}) {
        // An empty rectangle has no pixels, so a bar that has just appeared adds its new place
        // alone.
        if (r.Empty()) continue;
        left = std::min<int>(left, r.left);
        right = std::max<int>(right, r.right);
      }
    }
    if (left >= right) return;
    // Recorded before UpdateWindow, which runs OnPaint before it returns; OnPaint compares against
    // asked_.
    asked_ = now;
    const RECT columns{std::max<LONG>(left, client.left), client.top, std::min<LONG>(right, client.right), client.bottom};
    ::InvalidateRect(m_hWnd, &columns, TRUE);
  }
  UpdateWindow();
}

void OverviewPane::Paint(HDC dc, const RECT& client) {
  if (HBRUSH brush = GetSkinPatternBrush(kImageNaviBackground)) FillRect(dc, &client, brush);
  else FillSolid(dc, FromRect(client), ViewColour(14));
  if (!owner_) return;
  const OverviewBars bars = LayoutOverview(FromRect(client), owner_->Geometry());
  if (!bars.shown) return;
  // Later fills cover earlier ones, so the selection ends up on top of the visible range, and that
  // on top of the data.
  FillSolid(dc, bars.data, ViewColour(48));
  FillSolid(dc, bars.visible, ViewColour(49));
  FillSolid(dc, bars.selection, ViewColour(50));
}

void OverviewPane::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  RECT update = paint.m_ps.rcPaint;
  if (IsRectEmpty(&update)) update = client;
  HDC dc = buffer_.Reuse(paint.m_hDC, client);
  // Nothing was drawn, so shown_ must not be relied on: the next Refresh repaints everything.
  if (!dc) {
    shownValid_ = false;
    return;
  }
  // Filled within the update only, all that is copied out.
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  Paint(dc, client);
  BitBlt(paint.m_hDC, update.left, update.top, update.right - update.left, update.bottom - update.top, dc, update.left,
         update.top, SRCCOPY);
  // The whole window matches what it shows now when the paint covered it, or when it covered the
  // columns Refresh found changed from what it showed.
  const Look now = LookNow(client);
  RECT whole{};
  const bool all = IntersectRect(&whole, &update, &client) && EqualRect(&whole, &client);
  auto same = [&](const Look& look) {
    return SameBesidesBars(look, now) && look.bars.data == now.bars.data && look.bars.visible == now.bars.visible &&
           look.bars.selection == now.bars.selection;
  };
  // A partial paint keeps the window valid in two cases: the look is still shown_, as when a
  // covered corner is uncovered, or it is the one Refresh recorded in asked_. After any other
  // change the pixels outside the update are old, and the next Refresh has to paint all. This must
  // run before shown_ is overwritten.
  shownValid_ = all || (shownValid_ && (same(shown_) || same(asked_)));
  shown_ = now;
  // An empty look has a zero client area and cannot equal that of a painted window, so a recorded
  // request serves one paint.
  asked_ = Look{};
}

void OverviewPane::OnMouseMove(UINT, CPoint point) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  hover_ = point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom;
}

// ---- the boxes ----

BEGIN_MESSAGE_MAP(ViewBox, OwnerDrawWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(GroupButtonBox, ViewBox)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
END_MESSAGE_MAP()

RECT GroupButtonBox::ButtonRect() const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const SIZE image = GetSkinImageSize(kImageGroupButton);
  // Only the rectangle is taken from this layout, so both state arguments are passed as false.
  const GroupButton button = LayoutGroupButton(FromRect(client), {static_cast<int>(image.cx), static_cast<int>(image.cy)},
                                               false, false);
  return ToRect(button.rect);
}

int GroupButtonBox::HitTest(int x, int y) {
  const RECT r = ButtonRect();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

void GroupButtonBox::OnPaint() {
  PaintBuffered(this, [this](HDC dc, const RECT& client) {
    DrawSkinImageStretched(dc, kImageViewTopLeft, client.left, client.top, client.right, client.bottom);
    FillSolid(dc, ViewRect{client.left, client.bottom - 1, client.right, client.bottom}, ViewColour(11));
    CQnMultiTrackDoc* document = owner_ ? owner_->Document() : nullptr;
    if (document && document->GetChannelMode() == 1) DrawSkinImage(dc, kImageMultiIcon, 8, 8);
    const SIZE image = GetSkinImageSize(kImageGroupButton);
    // Leaves the drawing lambda alone; PaintBuffered still copies out the background and the icon.
    if (image.cx <= 0 || image.cy <= 0) return;
    const bool linked = document && document->GetLinkTracks() != 0;
    const GroupButton button = LayoutGroupButton(FromRect(client), {static_cast<int>(image.cx), static_cast<int>(image.cy)},
                                                 linked, pressed_ && hover_);
    // The image is a row of eight cells of equal width: at 160 pixels wide, cell 3 starts at 60.
    const int w = static_cast<int>(image.cx) / 8;
    DrawSkinImagePart(dc, kImageGroupButton, button.rect.left, button.rect.top, button.rect.right, button.rect.bottom,
                      button.cell * w, 0);
  });
}

void GroupButtonBox::OnLButtonDown(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  if (!owner_ || !owner_->IsTransportIdle() || owner_->GetEditMode() != 0) return;
  if (!HitTest(point.x, point.y)) return;
  // Capture delivers the moves and the release even when the pointer has left the box.
  SetCapture();
  pressed_ = hover_ = true;
  Invalidate(FALSE);
}

void GroupButtonBox::OnMouseMove(UINT flags, CPoint point) {
  if (!pressed_ || !(flags & MK_LBUTTON)) return;
  const bool over = HitTest(point.x, point.y) != 0;
  // Repaints just when the pointer crosses the button's edge, as the pressed look needs both
  // flags.
  if (over != hover_) {
    hover_ = over;
    Invalidate(FALSE);
  }
}

void GroupButtonBox::OnLButtonUp(UINT, CPoint point) {
  // Kept in a local because ReleaseCapture sends WM_CAPTURECHANGED, and OnCaptureChanged resets
  // both flags.
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  if (wasPressed && owner_) {
    CQnMultiTrackDoc* document = owner_->Document();
    // The release point decides: off the button, the press is dropped and the grouping stays as it
    // was.
    if (document && HitTest(point.x, point.y)) document->SetLinkTracks(document->GetLinkTracks() ? 0 : 1);
    if (CWnd* header = owner_->PaneWindow(kPaneTrackHeader)) header->Invalidate(FALSE);
  }
  hover_ = false;
  Invalidate(FALSE);
}

// Losing the capture to another window abandons the press; a release that still arrives finds
// pressed_ false and toggles nothing.
LRESULT GroupButtonBox::OnCaptureChanged(WPARAM, LPARAM) {
  if (pressed_ || hover_) {
    pressed_ = hover_ = false;
    Invalidate(FALSE);
  }
  return 0;
}

BEGIN_MESSAGE_MAP(RulerGapBox, ViewBox)
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void RulerGapBox::OnPaint() {
  PaintBuffered(this, [](HDC dc, const RECT& client) {
    DrawSkinImageStretched(dc, kImageViewTop, client.left, client.top, client.right, client.bottom);
    FillSolid(dc, ViewRect{client.left, client.bottom - 1, client.right, client.bottom}, ViewColour(11));
    FillSolid(dc, ViewRect{client.right - 1, client.top, client.right, client.bottom}, ViewColour(11));
  });
}

void RulerGapBox::OnLButtonUp(UINT, CPoint point) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (!owner_ || point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom) return;
  CQnMultiTrackDoc* document = owner_->Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!tool) return;
  // Read once, before the rows change, so that the cursor calls pair up: UpdateCursor(FALSE)
  // before is matched by UpdateCursor(TRUE) after. With a range, InvalidateSelection takes their
  // place.
  const bool range = tool->HasSelection() != 0;
  if (!range) owner_->Pane().UpdateCursor(FALSE);
  if (tool->AreAllRowsSelected()) {
    // With all rows already selected, a click goes back to the previous ones. The anchor may lie
    // below the current row: 5 and 2 select rows 2 to 5.
    int anchor = 0, current = 0;
    tool->GetPreviousRows(&anchor, &current);
    tool->SelectChannelRows(std::min(anchor, current), std::max(anchor, current), 0);
  } else {
    tool->SelectChannelRows(0, -1, 0);
    tool->SetAllRows(TRUE);
  }
  if (!range) owner_->Pane().UpdateCursor(TRUE);
  else owner_->InvalidateSelection(-1);
  if (CWnd* header = owner_->PaneWindow(kPaneTrackHeader)) header->Invalidate(FALSE);
  Invalidate(FALSE);
}

void RulerGapBox::OnLButtonDblClk(UINT, CPoint) {
  // The reset is refused while the transport is busy or the edit mode is not 0.
  if (!owner_ || !owner_->IsTransportIdle() || owner_->GetEditMode() != 0) return;
  CQnMultiTrackDoc* document = owner_->Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!tool) return;
  tool->SetAllRows(TRUE);
  tool->SelectChannelRows(0, -1, 0);
  tool->SetSelection(0, 0, 0);
  tool->InvalidateChangedArea();
  owner_->SetEditCursor(-1);
  // The new position goes in first, so that UpdateVertScrollBar finds it in place.
  owner_->State().vertical.position = 0;
  owner_->UpdateVertScrollBar();
  owner_->ScrollToPixel(0);
}

BOOL RulerGapBox::OnSetCursor(CWnd*, UINT hitTest, UINT) {
  if (hitTest == HTCLIENT && owner_ && owner_->IsTransportIdle()) {
    // LoadCursor returns a shared cursor, so nothing has to destroy it. TRUE ends the message; if
    // the resource cannot be loaded, the default handling picks the cursor.
    if (HCURSOR cursor = LoadCursor(AfxGetInstanceHandle(), "CUR_FINGER_U")) {
      SetCursor(cursor);
      return TRUE;
    }
  }
  return static_cast<BOOL>(Default());
}

BEGIN_MESSAGE_MAP(CornerBox, ViewBox)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CornerBox::OnPaint() {
  PaintBuffered(this, [](HDC dc, const RECT& client) {
    // The second fill stops one pixel short at the right and bottom, which leaves colour 11 as a
    // line there: a 17 by 17 box keeps a 16 by 16 interior.
    FillSolid(dc, FromRect(client), ViewColour(11));
    FillSolid(dc, ViewRect{client.left, client.top, client.right - 1, client.bottom - 1}, ViewColour(14));
  });
}
