/*
 * Paints the track area, keeps a blinking cursor line on it and answers hit tests, mouse messages
 * and context menus. Both paint routes run PaintTracks into an off-screen buffer and copy out the
 * area needed, while a frozen pane shows a stored bitmap instead. The cursor line is not part of
 * that picture: it is inverted straight onto the window, and cursorDrawn_ records whether it is
 * there. Anything that repaints or moves it must therefore take the line off first and put it back
 * afterwards. Two small window classes at the end draw a resize bar and a size grip.
 */
#include "editor/view/track_pane.h"

#include <algorithm>

#include "editor/document/document_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/controls_resource.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/view/envelope_drawing.h"
#include "editor/view/envelope_span.h"
#include "editor/view/marker_drawing.h"
#include "editor/view/multitrack_view.h"
#include "ui/cursors.h"
#include "ui/framework/app.h"
#include "ui/menus.h"

namespace {

inline constexpr int kHatchBrush = 104;

ViewRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Climbs until a window lacks WS_CHILD, so a pane nested several levels deep still finds its
// frame. Returns null if the chain runs out.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

bool LabelEditOpen() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app && app->IsInPlaceEditOpen();
}

HCURSOR CursorOf(PaneCursor cursor) {
  switch (cursor) {
    case PaneCursor::kHandOffset: return LoadCursor(AfxGetInstanceHandle(), "CUR_HAND_OFS");
    case PaneCursor::kUpArrow: return LoadCursor(nullptr, IDC_UPARROW);
    case PaneCursor::kCross: return LoadCursor(nullptr, IDC_CROSS);
    case PaneCursor::kSizeWestEast: return LoadCursor(nullptr, IDC_SIZEWE);
    case PaneCursor::kSizeAll: return LoadCursor(nullptr, IDC_SIZEALL);
    case PaneCursor::kDefault: break;
  }
  // Null means no special cursor, and OnSetCursor then leaves the choice to default handling.
  return nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(TrackPane, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_CONTEXTMENU()
ON_COMMAND(kCommandDeletePoint, OnDeletePoint)
ON_COMMAND(kCommandDeleteAllPoints, OnDeleteAllPoints)
ON_UPDATE_COMMAND_UI(kCommandDeletePoint, OnUpdatePointCommand)
ON_UPDATE_COMMAND_UI(kCommandDeleteAllPoints, OnUpdatePointCommand)
END_MESSAGE_MAP()

TrackPane::~TrackPane() {
  // The pane owns the frozen bitmap, which still exists here if the pane goes away before it is
  // thawed.
  if (snapshot_) DeleteObject(snapshot_);
}

void TrackPane::OnUpdatePointCommand(CCmdUI* ui) { ui->Enable(TRUE); }

// ---- painting ----

void TrackPane::OnPaint() {
  // Constructed before any early return, because this is what validates the update region. Without
  // it Windows would keep sending paint messages.
  CPaintDC paint(this);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // While frozen, only the stored picture is shown and the view is not asked for anything.
  if (snapshot_) {
    HDC memory = CreateCompatibleDC(paint.m_hDC);
    HGDIOBJ old = SelectObject(memory, snapshot_);
    BitBlt(paint.m_hDC, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    return;
  }
  if (!view_ || client.right <= 0 || client.bottom <= 0) return;
  // Hiding the line clears cursorShown_, so the old value is kept to decide whether to show it
  // again. Painting over a drawn line would erase it while the flag still says it is there, and
  // the next inversion would leave a stray line.
  const bool shown = cursorShown_;
  if (shown) UpdateCursor(FALSE);
  if (HDC dc = buffer_.Reuse(paint.m_hDC, client)) {
    RECT update = paint.m_ps.rcPaint;
    // With no update rectangle the whole client is painted.
    if (IsRectEmpty(&update)) update = client;
    lastPaint_ = update;
    PaintTracks(dc, FromRect(update), FromRect(client));
    BitBlt(paint.m_hDC, update.left, update.top, update.right - update.left, update.bottom - update.top, dc, update.left,
           update.top, SRCCOPY);
  }
  if (shown) UpdateCursor(TRUE);
}

// Paints at once through a window device context instead of waiting for a paint message. Only the
// part of the rectangle inside the client is drawn, and an empty overlap does nothing.
void TrackPane::PaintBuffered(const RECT& r) {
  if (!m_hWnd || !view_) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  RECT area{};
  if (!IntersectRect(&area, &client, &r)) return;
  HDC window = ::GetDC(m_hWnd);
  if (HDC dc = buffer_.Reuse(window, client)) {
    // The line is taken off and put back by inversion alone, so the blink state and its timer are
    // not disturbed as they would be through UpdateCursor.
    const bool drawn = cursorDrawn_;
    if (drawn) InvertCursorLine();
    PaintTracks(dc, FromRect(area), FromRect(client));
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top, SRCCOPY);
    if (drawn) InvertCursorLine();
  }
  ::ReleaseDC(m_hWnd, window);
}

// Draws back to front, so the order matters: background, top bar, track contents, envelopes,
// marker lane, marker lines, bottom line and finally the overlay.
void TrackPane::PaintTracks(HDC dc, const ViewRect& r, const ViewRect& client) {
  FillSolid(dc, r, ViewColour(17));
  if (!view_) return;
  const ViewGeometry g = view_->Geometry();
  const int count = g.Source().TrackCount();
  const bool editMode = view_->State().editMode != 0;
  for (int track = std::max(g.FirstVisibleTrack(), 0); track < count; ++track) {
    const ViewRect v = g.GetVisibleTrackRect(track);
    // Tracks run downwards, so the first one starting at or below the area's bottom ends the loop.
    if (v.top >= r.bottom) break;
    if (!v.Meets(r)) continue;
    DrawTopBar(dc, g, r, track);
    renderer_.DrawTrack(dc, g, track, r, pencil_);
    if (editMode) {
      DrawEffectEnvelope(dc, view_->Document(), g, r, track);
    } else {
      DrawEnvelopes(dc, g, r, track);
    }
    DrawMarkerLane(dc, g, track);
    DrawMarkerLines(dc, g, r, track);
  }
  const ViewRect bottom = ViewRect{client.left, client.bottom - 1, client.right, client.bottom}.Intersect(r);
  FillSolid(dc, bottom, ViewColour(11));
  // Must come last and only over r. The overlay inverts pixels, so it needs an area that has just
  // been painted afresh; inverting older pixels would switch the overlay off there.
  InvertOverlay(dc, r);
}

void TrackPane::InvertOverlay(HDC dc, const ViewRect& clip) {
  if (!view_ || !overlay_.shown) return;
  for (const ViewRect& column : overlay_.Draw(view_->Geometry(), clip)) {
    const RECT rect = ToRect(column);
    InvertRect(dc, &rect);
  }
}

void TrackPane::DrawTopBar(HDC dc, const ViewGeometry& g, const ViewRect& r, int track) {
  const ViewRect t = g.GetTrackTopBarRect(track);
  // One column wider than the bar, because the dark right edge is drawn at t.right itself.
  const ViewRect wide{t.left, t.top, t.right + 1, t.bottom};
  const ViewRect area = wide.Intersect(r);
  if (area.Empty()) return;
  FillSolid(dc, area, ViewColour(17));
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  const COLORREF dark = ViewColour(12), light = ViewColour(13);
  FillSolid(dc, ViewRect{t.left, t.bottom - 3, t.right + 1, t.bottom - 2}, dark);
  FillSolid(dc, ViewRect{t.right, t.top, t.right + 1, t.bottom - 2}, dark);
  FillSolid(dc, ViewRect{t.left, t.top, t.right + 1, t.top + 1}, light);
  FillSolid(dc, ViewRect{t.left, t.top, t.left + 1, t.bottom - 2}, light);
  const DataBar bar = TrackPaneHits(g, {}).TopBarDataBar(track, DragOffsetOf(track), pressCode_);
  const ViewRect data = bar.rect.Intersect(wide);
  if (bar.shown && !data.Empty()) {
    RECT fill = ToRect(data);
    // A bar scrolled off to the left has a negative edge, and % keeps the sign in C++, so 8 is
    // added before the second %. A left edge of -3 gives 5, the same as 13, which lies 16 pixels
    // or two full patterns further on.
    if (HBRUSH hatch = GetSkinPatternBrush(kHatchBrush)) {
      // The hatch follows the data, so that scrolled pixels match a fresh paint.
      SetBrushOrgEx(dc, ((bar.rect.left % 8) + 8) % 8, 0, nullptr);
      FillRect(dc, &fill, hatch);
    }
    // Swapping the two edge colours is what shows the bar as pressed.
    const COLORREF topLeft = ViewColour(bar.pressed ? 16 : 15), bottomRight = ViewColour(bar.pressed ? 15 : 16);
    const ViewRect b = bar.rect;
    FillSolid(dc, ViewRect{b.left, b.top, b.right, b.top + 1}, topLeft);
    FillSolid(dc, ViewRect{b.left, b.top, b.left + 1, b.bottom}, topLeft);
    FillSolid(dc, ViewRect{b.left, b.bottom - 1, b.right, b.bottom}, bottomRight);
    FillSolid(dc, ViewRect{b.right - 1, b.top, b.right, b.bottom}, bottomRight);
  }
  // This drops the clip altogether instead of restoring an earlier one, so the caller must not
  // rely on a clip of its own. The marker functions below end the same way.
  SelectClipRgn(dc, nullptr);
}

void TrackPane::DrawMarkerLane(HDC dc, const ViewGeometry& g, int track) {
  if (!g.Source().Option(kOptionMarkers)) return;
  const ViewRect m = g.GetMarkerLaneRect(track);
  if (m.Empty()) return;
  // The lane is drawn whole even if only part of it is being repainted; the callers copy just
  // their own area to the window.
  FillSolid(dc, m, ViewColour(14));
  const COLORREF light = ViewColour(19), dark = ViewColour(20);
  FillSolid(dc, ViewRect{m.left, m.top, m.left + 1, m.bottom}, light);
  FillSolid(dc, ViewRect{m.left, m.top, m.right, m.top + 1}, light);
  FillSolid(dc, ViewRect{m.left, m.bottom - 1, m.right, m.bottom}, dark);
  FillSolid(dc, ViewRect{m.right, m.top, m.right + 1, m.bottom}, dark);
  // Keeps the labels clear of the lane's side lines.
  const ViewRect inner{m.left + 1, m.top, m.right - 1, m.bottom};
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  DrawMarkerLabels(dc, MarkerLayout(g, view_->RulerHeight()).Labels(track));
  SelectClipRgn(dc, nullptr);
}

void TrackPane::DrawMarkerLines(HDC dc, const ViewGeometry& g, const ViewRect& r, int track) {
  if (!g.Source().Option(kOptionMarkers)) return;
  const ViewRect rows = g.GetTrackRowsRect(track);
  const ViewRect area = rows.Intersect(r);
  if (area.Empty()) return;
  const MarkerLayout layout(g, view_->RulerHeight());
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  // Lines listed for -1 come first, so those listed for this track end up on top where both fall
  // on the same column.
  DrawMarkerLineList(dc, layout.Lines(rows, -1));
  DrawMarkerLineList(dc, layout.Lines(rows, track));
  SelectClipRgn(dc, nullptr);
}

void TrackPane::DrawEnvelopes(HDC dc, const ViewGeometry& g, const ViewRect& r, int track) {
  const ViewRect area = g.GetTrackRowsRect(track).Intersect(r);
  if (area.Empty()) return;
  int64_t first = 0, last = 0;
  g.GetVisibleRange(&first, &last);
  const TrackPaneHits hits(g, {});
  for (int type = kEnvelopeVolume; type <= kEnvelopePanFrontRear; ++type) {
    if (!hits.EnvelopeShown(type)) continue;
    EnvelopeEditorModel envelope(g, track, type);
    // Drawing needs only the points for the visible range, unlike the hit probe, which loads the
    // track's full data span.
    envelope.LoadFromTrack(first, last);
    DrawEnvelope(dc, envelope, area, EnvelopeColour(g, type), g.GetTrackRowsRect(track).left);
  }
}

// ---- hit codes, cursors and the mouse ----

HitProbes TrackPane::Probes(const ViewGeometry& g) {
  // The probes hold g by reference, so they must not outlive the caller's geometry. Two of them
  // also use view_, which the caller has to check beforehand.
  HitProbes probes;
  probes.envelope = [&g](int track, int type, int32_t x, int32_t y) {
    EnvelopeEditorModel envelope(g, track, type);
    const SampleSpan data = g.Source().TrackData(track);
    envelope.LoadFromTrack(data.start, data.end);
    return envelope.HitTest(x, y);
  };
  probes.span = [this, &g](int track, int32_t x, int32_t y) { return SpanHitTest(view_->Document(), g, track, x, y); };
  probes.marker = [this, &g](int track, int32_t x, int32_t) {
    return MarkerLayout(g, view_->RulerHeight()).HitTest(track, x).hit;
  };
  return probes;
}

int TrackPane::HitTest(int32_t x, int32_t y) {
  if (!view_) return kHitNone;
  const ViewGeometry g = view_->Geometry();
  // The address of pressCode_ is handed over, so a hit test can change the press state, even when
  // it is made just to choose a cursor.
  return TrackPaneHits(g, Probes(g), pencil_).HitTest(x, y, &pressCode_);
}

BOOL TrackPane::OnSetCursor(CWnd*, UINT hitTest, UINT) {
  if (hitTest == HTCLIENT && view_) {
    POINT at{};
    GetCursorPos(&at);
    ::ScreenToClient(m_hWnd, &at);
    const int code = HitTest(at.x, at.y);
    // pressCode_ is read after the hit test above, which may have updated it.
    if (HCURSOR cursor = CursorOf(CursorForCode(code, pressCode_, LabelEditOpen()))) {
      SetCursor(cursor);
      return TRUE;
    }
  }
  return static_cast<BOOL>(Default());
}

void TrackPane::OnMouseMove(UINT flags, CPoint point) {
  if (!view_ || LabelEditOpen()) return;
  // During a left drag with one of these press codes the edit cursor stays where it is.
  if ((flags & MK_LBUTTON) && (pressCode_ == 1 || pressCode_ == 4 || pressCode_ == 5)) return;
  // Windows also sends move messages when the pointer has not moved. Ignoring them keeps an edit
  // cursor that was set elsewhere from jumping back to the mouse.
  if (point.x == lastMove_.x && point.y == lastMove_.y) return;
  lastMove_ = POINT{point.x, point.y};
  const ViewGeometry g = view_->Geometry();
  const int32_t x = TrackPaneHits(g, {}).MouseMoveX(point.x);
  view_->SetEditCursor(g.XToSample(x));
}

void TrackPane::OnRButtonDown(UINT, CPoint point) {
  // A right press in the edit modes deletes a span point; the release then shows no menu.
  if (view_ && view_->State().editMode != 0) {
    const int code = HitTest(point.x, point.y);
    // Remembered so that OnRButtonUp can tell that this press was used on an envelope or span.
    if (IsEnvelopeOrSpanCode(code)) pressCode_ = code;
    if (code == kHitSpanPoint) SpanRightPress(view_, point.x, point.y);
  }
}

void TrackPane::OnRButtonUp(UINT flags, CPoint point) {
  // Windows produces the context menu message in its default handling of the right release.
  // Returning before the base call is what keeps the menu away, and clearing the code makes the
  // next release normal again.
  if (IsEnvelopeOrSpanCode(pressCode_)) {
    pressCode_ = 0;
    return;
  }
  pressCode_ = 0;
  if (view_ && view_->State().editMode != 0) return;
  OwnerDrawWnd::OnRButtonUp(flags, point);
}

void TrackPane::OnContextMenu(CWnd* wnd, CPoint point) {
  DocumentAppLink* app = GetDocumentAppLink();
  if (app && app->IsInPlaceEditOpen()) {
    if (!app->IsInPlaceEditWritable()) app->CloseInPlaceEdit();
    else FocusParent();
  }
  POINT screen{point.x, point.y};
  // Both coordinates are -1 when the menu is opened from the keyboard. It then appears just inside
  // the pane's top left corner.
  if (screen.x == -1 && screen.y == -1) {
    screen = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &screen);
  }
  POINT at = screen;
  ::ScreenToClient(m_hWnd, &at);
  // Kept in client coordinates for DeleteEnvelopePoints, which needs the place of the click and
  // not wherever the pointer has gone since.
  contextPoint_ = at;
  UINT menuId = 0;
  if (view_) {
    const ViewGeometry g = view_->Geometry();
    const int track = g.TrackFromY(at.y, true);
    // A marker under the point takes precedence; envelope points are looked for only when there is
    // none.
    if (track >= 0 && g.GetMarkerLaneRect(track).Contains(at.x, at.y) &&
        MarkerLayout(g, view_->RulerHeight()).HitTest(track, at.x).hit) {
      menuId = IDR_MARKER_MENU;
    } else {
      const int code = HitTest(at.x, at.y);
      if (code == kHitVolumePoint || code == kHitPanPoint || code == kHitFrontRearPoint) menuId = kMenuEnvelopePoint;
    }
  }
  // With nothing special under the point, the base class gets the message with the screen
  // position, including the one substituted for the keyboard.
  if (!menuId) {
    OwnerDrawWnd::OnContextMenu(wnd, CPoint(screen.x, screen.y));
    return;
  }
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(menuId));
  if (!menu) return;
  // The loaded resource is a menu bar, and only its first submenu can be shown as a popup.
  // Destroying the bar also destroys that submenu.
  if (HMENU popup = GetSubMenu(menu, 0)) {
    // The menu is owned by the top-level window, so its commands are sent there and not straight
    // to this pane.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, TopLevelOf(m_hWnd), nullptr);
  }
  DestroyMenu(menu);
}

void TrackPane::DeleteEnvelopePoints(BOOL all) {
  if (!view_) return;
  view_->DeleteEnvelopePointsAt(contextPoint_, all != FALSE);
}

// ---- freeze ----

void TrackPane::RebuildBackBuffer(BOOL freeze) {
  // Freezing paints the present tracks into a bitmap that OnPaint shows until this is called with
  // FALSE. The cursor line is taken off the window first and is not in the bitmap, as PaintTracks
  // does not draw it.
  if (freeze) {
    UpdateCursor(FALSE);
    if (snapshot_) DeleteObject(snapshot_);
    snapshot_ = nullptr;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HDC window = ::GetDC(m_hWnd);
    HDC memory = CreateCompatibleDC(window);
    // Made from the window's device context, because a new memory one holds a monochrome bitmap
    // and would give a monochrome copy. An empty client gives no bitmap, and the pane then stays
    // unfrozen.
    snapshot_ = client.right > 0 && client.bottom > 0 ? CreateCompatibleBitmap(window, client.right, client.bottom) : nullptr;
    if (snapshot_ && memory) {
      HGDIOBJ old = SelectObject(memory, snapshot_);
      PaintTracks(memory, FromRect(client), FromRect(client));
      // A bitmap has to be out of this device context before OnPaint can select it into another.
      SelectObject(memory, old);
    }
    if (memory) DeleteDC(memory);
    ::ReleaseDC(m_hWnd, window);
    return;
  }
  if (snapshot_) DeleteObject(snapshot_);
  // Must be null before the cursor is shown again, since DrawPlayCursor draws nothing while a
  // snapshot exists.
  snapshot_ = nullptr;
  Invalidate(FALSE);
  UpdateCursor(TRUE);
}

// ---- the cursor line ----

void TrackPane::UpdateCursor(BOOL show) {
  if (!view_ || !m_hWnd) return;
  // The decision and the column come from the geometry; this function only carries them out.
  // Unchanged leaves both flags and the line alone.
  const CursorLineState line = TrackPaneHits(view_->Geometry(), {}).UpdateCursor(show != FALSE);
  switch (line.action) {
    case CursorLineState::kShow:
      cursorX_ = line.x;
      ShowPlayCursor(FALSE);
      break;
    case CursorLineState::kHide: ShowPlayCursor(TRUE); break;
    case CursorLineState::kUnchanged: break;
  }
}

// The argument says hide, so FALSE shows the line. cursorShown_ means the line is wanted and may
// blink, and cursorDrawn_ means it is on the window at this moment. Showing clears the line,
// restarts the blink timer and draws at once, so a moved cursor starts in its visible phase.
void TrackPane::ShowPlayCursor(BOOL hide) {
  if (hide) {
    if (cursorDrawn_) InvertCursorLine();
    cursorDrawn_ = false;
    cursorShown_ = false;
    return;
  }
  if (cursorDrawn_) InvertCursorLine();
  cursorDrawn_ = false;
  DocumentAppLink* app = GetDocumentAppLink();
  if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->RestartBlinkTimer();
  cursorShown_ = true;
  DrawPlayCursor();
}

void TrackPane::DrawPlayCursor() {
  // No blink while the play display runs or the transport is busy.
  if (!view_ || !view_->State().playbackEnded || !view_->IsTransportIdle() || !cursorShown_ || snapshot_) return;
  DocumentAppLink* app = GetDocumentAppLink();
  const bool writable = app && app->IsInPlaceEditWritable();
  // Each call flips the line, which makes it blink. During a writable in-place edit it may only be
  // removed, never drawn, and cursorShown_ is then cleared so the blinking stops.
  if (!writable || cursorDrawn_) {
    InvertCursorLine();
    cursorDrawn_ = !cursorDrawn_;
  }
  if (writable) cursorShown_ = false;
}

void TrackPane::RedrawCursor() {
  // Hides while cursorX_ still holds the old column, because erasing means inverting at cursorX_.
  // UpdateCursor then stores the new column and draws there.
  if (cursorShown_) UpdateCursor(FALSE);
  UpdateCursor(TRUE);
}

// Draws and erases with the same operation: inverting the same pixels twice restores them. Both
// calls must therefore see the same column, geometry and selected rows, or parts of the line
// remain.
void TrackPane::InvertCursorLine() {
  if (!view_ || !m_hWnd) return;
  const ViewGeometry g = view_->Geometry();
  const SelectionInput& selection = g.Source().Selection();
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  HDC dc = ::GetDC(m_hWnd);
  for (int row = 0; row < static_cast<int>(selection.rowFlags.size()); ++row) {
    // The line crosses only the channel rows flagged in the selection, so it may appear in several
    // separate pieces.
    if (!selection.rowFlags[static_cast<size_t>(row)]) continue;
    const ViewRect rect = g.GetChannelRect(row, -1);
    RECT line{cursorX_, rect.top, cursorX_ + 1, rect.bottom};
    RECT clipped{};
    // A column scrolled out of the client, such as -5, gives an empty overlap and nothing is
    // inverted.
    if (IntersectRect(&clipped, &line, &client)) InvertRect(dc, &clipped);
  }
  ::ReleaseDC(m_hWnd, dc);
}

// ---- the zero-height panes ----

BEGIN_MESSAGE_MAP(ResizeBarWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

void ResizeBarWnd::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  FillSolid(paint.m_hDC, ViewRect{client.left, client.top, client.right, client.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
  FillSolid(paint.m_hDC, ViewRect{client.left, client.top, client.left + 1, client.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
  // Drawn after the light edges, so the dark ones take the corners they share.
  FillSolid(paint.m_hDC, ViewRect{client.left, client.bottom - 1, client.right, client.bottom}, GetSysColor(COLOR_3DDKSHADOW));
  FillSolid(paint.m_hDC, ViewRect{client.right - 1, client.top, client.right, client.bottom}, GetSysColor(COLOR_3DDKSHADOW));
}

BOOL ResizeBarWnd::OnEraseBkgnd(CDC* dc) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The face colour is filled here, as OnPaint adds only the four edges.
  FillSolid(dc->m_hDC, FromRect(client), GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

BOOL ResizeBarWnd::OnSetCursor(CWnd*, UINT hitTest, UINT) {
  if (hitTest == HTCLIENT && hover_) {
    SetCursor(LoadCursor(nullptr, IDC_SIZENS));
    return TRUE;
  }
  return static_cast<BOOL>(Default());
}

void ResizeBarWnd::OnMouseMove(UINT, CPoint point) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The right and bottom limits are exclusive: in a client of 100 by 4, the point 99, 3 is inside
  // and 100, 3 is not. OnSetCursor uses the stored result for its sizing cursor.
  hover_ = point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom;
}

BEGIN_MESSAGE_MAP(SizeGripWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void SizeGripWnd::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  FillSolid(paint.m_hDC, FromRect(client), GetSysColor(COLOR_BTNFACE));
  // The frame holding the view: no grip while it is maximized.
  HWND view = ::GetParent(m_hWnd);
  HWND frame = view ? ::GetParent(view) : nullptr;
  if (!frame || !::IsZoomed(frame)) {
    // The grip is a square as high as the window, set at its right end. A client of 200 by 16 puts
    // it from x = 184 to 200.
    const int side = client.bottom - client.top;
    RECT grip{client.right - side, client.top, client.right, client.bottom};
    DrawFrameControl(paint.m_hDC, &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
  // Drawn last so that the light top line also runs across the grip.
  FillSolid(paint.m_hDC, ViewRect{client.left, client.top, client.right, client.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
}
