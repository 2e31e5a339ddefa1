// Dragging a track by its header (or its value column) to move, copy or delete it; a click
// toggles the track's selection.
#include <algorithm>
#include <cstdlib>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/modal_drag.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/header_drag.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "editor/view/view_cursor.h"

namespace {

// Runs a header press from button down to release inside one call: a local loop follows the
// pointer, draws a frame where the track would land and remembers the target. Once the loop ends,
// the frame and the capture go before anything is decided. HeaderDropAction then turns the dragged
// track, the target, the track count, the movement and Ctrl into a toggle, a delete question, a
// copy or a move. The scroll bar, panes, mixer, controller and marker list are refreshed only when
// the document reports a change.
inline constexpr UINT kStringDeleteTrackQuestion = 20373;
inline constexpr int kDragThreshold = 5;
inline constexpr int kFrameWidth = 5;

}  // namespace

void CQnMultiTrackView::OnTrackLButtonDown(int, int y) {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!document || !tool || !m_hWnd || document->IsBusy()) return;
  const int dragged = Geometry().TrackFromY(y, true);
  const int count = static_cast<int>(document->GetTrackCount());
  // From here count is at least 1, which the later GetTrackRect(count - 1) calls rely on.
  if (dragged < 0 || dragged >= count) return;
  // The columns share the track pane's vertical origin: work in the pane's coordinates.
  RECT paneRect{};
  ::GetWindowRect(trackPane_.m_hWnd, &paneRect);
  RECT viewRect{};
  ::GetWindowRect(m_hWnd, &viewRect);
  POINT start{};
  ::GetCursorPos(&start);
  ::SetCapture(m_hWnd);
  CWindowDC dc(this);
  const ViewRect band = Geometry().GetTrackRect(dragged);
  const int stripWidth = paneRect.right - viewRect.left;
  const int draggedHeight = band.Height();
  // The window DC counts from the view window's top-left corner while track rectangles count from
  // the pane's top, so the frame needs this shift.
  const int offsetY = paneRect.top - viewRect.top;
  RECT shown{};
  bool drawn = false;
  const SIZE frame{kFrameWidth, kFrameWidth};
  // The drawn flag keeps a frame from being taken away twice, so this may be called at any point,
  // even when nothing is shown.
  auto erase = [&] {
    if (drawn) dc.DrawDragRect(nullptr, frame, &shown, frame);
    drawn = false;
  };
  // A target equal to count means the place after the last track: with 3 tracks, target 3 puts the
  // frame at the bottom of track 2. The height stays that of the dragged track.
  auto drawAt = [&](int target) {
    const ViewGeometry g = Geometry();
    const int top = target < count ? g.GetTrackRect(target).top : g.GetTrackRect(count - 1).bottom;
    const RECT r{0, offsetY + top, stripWidth, offsetY + top + draggedHeight};
    if (drawn) dc.DrawDragRect(&r, frame, &shown, frame);
    else dc.DrawDragRect(&r, frame, nullptr, frame);
    shown = r;
    drawn = true;
  };
  bool moved = false, cancelled = false, collapsed = false;
  int target = dragged;
  bool targetSet = false;
  for (;;) {
    const DragEvent event = NextDragEvent(m_hWnd);
    if (event == DragEvent::kEscaped || event == DragEvent::kCaptureLost) cancelled = true;
    if (event != DragEvent::kMoved) break;
    POINT at{};
    ::GetCursorPos(&at);
    if (!moved) {
      // Both distances must stay under the threshold for the press to remain a click: 4 across and
      // 4 down is still a click, 5 across alone starts the drag.
      if (std::abs(at.x - start.x) < kDragThreshold && std::abs(at.y - start.y) < kDragThreshold) continue;
      moved = true;
      trackPane_.UpdateCursor(FALSE);
    }
    const bool copy = ::GetKeyState(VK_CONTROL) < 0;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    if (!::PtInRect(&window, at)) {
      ::SetCursor(ViewCursor("CUR_WAVE_DEL"));
      erase();
      target = -1;
      targetSet = true;
      continue;
    }
    ::SetCursor(ViewCursor(copy ? "CUR_HOLD_CPY" : count > 1 ? "CUR_HOLD_V" : "CUR_HAND"));
    // The selected range collapses to its start once per drag, at the first movement inside the
    // view. The old range is invalidated because its highlight is still on screen.
    if (!collapsed) {
      int64_t s = 0, e = 0;
      tool->GetOrderedSelection(&s, &e);
      if (s != e) {
        tool->SetSelection(s, s, 0);
        InvalidateRange(s, e, 0, -1);
      }
      collapsed = true;
    }
    POINT inPane = at;
    ::ScreenToClient(trackPane_.m_hWnd, &inPane);
    RECT client{};
    ::GetClientRect(trackPane_.m_hWnd, &client);
    if (inPane.y < 0 || inPane.y >= client.bottom) {
      // Above or below the rows the view scrolls a row per message.
      erase();
      SendMessage(WM_VSCROLL, inPane.y < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      continue;
    }
    const ViewGeometry g = Geometry();
    int t = g.TrackFromY(inPane.y, true);
    // No track under the pointer: from the top of the last track downwards the target is the end,
    // anywhere higher it is the front.
    if (t < 0) t = inPane.y >= g.GetTrackRect(count - 1).top ? count : 0;
    target = t;
    targetSet = true;
    drawAt(t);
  }
  erase();
  // After a lost capture another window may own the mouse, so only our own capture is given back.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (cancelled) {
    if (moved) trackPane_.UpdateCursor(TRUE);
    return;
  }
  POINT at{};
  ::GetCursorPos(&at);
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  // The pointer is read again at the release: a drop outside the window gives -1 whatever target
  // the loop last stored.
  if (!::PtInRect(&window, at)) target = -1;
  else if (!targetSet && moved) target = at.y < window.top ? 0 : count;
  // Ctrl counts as it is at the release; the reading in the loop only picks the cursor.
  const bool copy = ::GetKeyState(VK_CONTROL) < 0;
  const HeaderDrop drop = HeaderDropAction(dragged, target, count, moved, copy);
  if (drop.kind == HeaderDrop::kToggle) {
    int anchor = 0, current = 0;
    tool->GetRows(&anchor, &current);
    const TrackChannelCounts channels = Geometry().Channels();
    // When anchor and current row both lie in the clicked track already, its selection is left as
    // it is and only the repaint follows.
    if (TrackOfRow(channels, anchor) != drop.target || TrackOfRow(channels, current) != drop.target) {
      tool->SelectTrack(drop.target, tool->IsTrackSelected(drop.target) ? 0 : 1);
      InvalidateSelection(drop.target);
      if (ViewAppLink* app = GetViewAppLink()) app->RefreshAnalysisWnd(1);
    }
    RepaintTrackRows(drop.target);
    trackPane_.UpdateCursor(TRUE);
    int64_t s = 0, e = 0;
    tool->GetSelection(&s, &e);
    tool->SetSelection(s, e, 1);
    return;
  }
  bool changed = false;
  switch (drop.kind) {
    case HeaderDrop::kAskDelete: {
      DocumentAppLink* app = GetDocumentAppLink();
      EditHost* host = app ? app->GetEditHost() : nullptr;
      // Without a host, or with an answer other than Yes, changed stays false and the document is
      // left alone.
      if (host && host->MessageBoxById(kStringDeleteTrackQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        changed = document->DeleteTrack(drop.target) != 0;
      }
      break;
    }
    case HeaderDrop::kCopy: changed = document->CopyTrack(dragged, drop.target) != 0; break;
    case HeaderDrop::kMove: changed = document->MoveTrack(dragged, drop.target) != 0; break;
    default: break;
  }
  trackPane_.UpdateCursor(TRUE);
  int64_t s = 0, e = 0;
  tool->GetSelection(&s, &e);
  tool->SetSelection(s, e, 1);
  if (!changed) return;
  UpdateVertScrollBar();
  InvalidateAllPanes();
  RepaintTrackPanes();
  document->RebuildMixer();
  document->RefreshController();
  if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshMarkerList(-1);
}
