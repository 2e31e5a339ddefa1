// The selection tool's left press: the cursor place, Shift extension, the resize of an end, the
// rows by channel zone, the selection drag loop, and the finish that hands the selection to the
// engine and lets playback go on or stops it.
#include "editor/view/wave_edit_press.h"

#include <algorithm>
#include <cstdlib>

#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/viewmodel/selection_press.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "kernel/time.h"

namespace {

// Carries a left press through to its release. OnLButtonDown sorts the press by cursor shape,
// Shift and whether it hits the selection, sets the tool's rows and range, then captures the mouse
// and runs either the selection drag or the wave drag. The drags report back through shared state:
// the range in the tool, and the drop position, which decides whether ExecuteDrop follows. The
// tool stays suspended until the drag is over; only then does the final range go out, and
// FinishPlayback compares it with the mix last.
inline constexpr DWORD kLoopWaitMs = 20;
inline constexpr DWORD kVerticalScrollSleepMs = 50;
inline constexpr int kDragThreshold = 2;

}  // namespace

// The one state outlives each press, so OnLButtonDown resets the drop position and rebuilds the
// row list before a drag can use them.
WaveDragState& SharedWaveDrag() {
  static WaveDragState state;
  return state;
}

// Relies on the member order view, document, tool, as each is taken from the one before. A null
// view ends in a null tool, which OnLButtonDown tests before it touches the view.
WaveEditPress::WaveEditPress(CQnMultiTrackView* view)
    : view_(view), document_(view ? view->Document() : nullptr), tool_(document_ ? document_->GetEditTool() : nullptr) {}

// The ruler yields only the resize or the plain cursor, so the cross branch of OnLButtonDown
// belongs to the track pane alone.
WaveEditPress::PressCursor WaveEditPress::CursorAt(bool ruler, int x, int y) {
  if (ruler) {
    const int code = view_->Ruler().HitTest(x, y);
    return code == kRulerHitSelectionStart || code == kRulerHitSelectionEnd ? PressCursor::kSizeWestEast
                                                                             : PressCursor::kOther;
  }
  TrackPane& pane = view_->Pane();
  switch (CursorForCode(pane.HitTest(x, y), pane.PressCode(), false)) {
    case PaneCursor::kCross: return PressCursor::kCross;
    case PaneCursor::kSizeWestEast: return PressCursor::kSizeWestEast;
    default: return PressCursor::kOther;
  }
}

// The ruler lies over no row: its presses take rows of their own.
int WaveEditPress::RowAt(bool ruler, int y) { return ruler ? 0 : view_->Geometry().ChannelRowFromY(y, true); }

// The offset depends on the zoom and is added in pixels, before the conversion to samples.
// TrackSelectionDrag adds the same offset to its own points, so press and drag measure alike.
int64_t WaveEditPress::SampleAt(CQnMultiTrackView* view, int x, bool withOffset) {
  const int32_t offset = withOffset ? PressPixelOffset(view->Geometry().GetZoom()) : 0;
  return view->XToSample(x + offset);
}

void WaveEditPress::HitTestDropZone(int x, int y) {
  (void)x;
  const ViewGeometry g = view_->Geometry();
  // Zone 0 stands when no track lies under y. ZoneRows and DragRowRule read the zone later in the
  // same press.
  tool_->dropZone = 0;
  const int track = g.TrackFromY(y, true);
  if (track < 0) return;
  std::vector<ViewRect> rows;
  for (int c = 0; c < g.TrackChannels(track); ++c) rows.push_back(g.GetChannelRect(track, c));
  tool_->dropZone = DropZone(rows, y);
}

int WaveEditPress::OnLButtonDown(CWnd* window, int x, int y, UINT flags) {
  if (!tool_ || !window || !window->m_hWnd || view_->IsBusy() || view_->GetEditMode() != 0) return 0;
  HWND hwnd = window->m_hWnd;
  TrackPane& pane = view_->Pane();
  const bool ruler = hwnd == view_->Ruler().m_hWnd;
  WaveDragState& drag = SharedWaveDrag();
  tool_->fromRuler = ruler ? TRUE : FALSE;
  tool_->dropZone = 0;
  drag.dropPosition = -1;
  const PressCursor cursor = CursorAt(ruler, x, y);
  const int r = RowAt(ruler, y);

  // On the pencil point and the envelopes' lines a press only places the cursor.
  if (cursor == PressCursor::kCross) {
    const int64_t p = std::max<int64_t>(SampleAt(view_, x, false), 0);
    pane.UpdateCursor(FALSE);
    tool_->SelectChannelRows(r, r, 0);
    tool_->SetSelection(p, p, 0);
    pane.UpdateCursor(TRUE);
    return 0;
  }

  // Both ways out below lift the suspension again: the early return for disabled mouse editing and
  // the common finish. A new return needs the same.
  tool_->SetSuspended(TRUE);
  int64_t start = 0, end = 0;
  tool_->GetSelection(&start, &end);
  int anchor = 0, current = 0;
  tool_->GetRows(&anchor, &current);
  const int64_t p = std::max<int64_t>(SampleAt(view_, x, true), 0);
  pressPosition_ = p;
  pressRow_ = r;
  drag.rows.clear();
  drag.pressedIndex = -1;
  drag.pressedRow = r;
  // Taken before the press changes any row. With rows 2, 3 and 5 selected and row 3 pressed,
  // pressedIndex becomes 1; it stays -1 when the pressed row is not selected.
  for (int row = 0; row < tool_->RowFlagCount(); ++row) {
    if (!tool_->IsChannelRowSelected(row)) continue;
    if (row == r) drag.pressedIndex = static_cast<int>(drag.rows.size());
    drag.rows.push_back(row);
  }
  const int64_t lo = std::min(start, end), hi = std::max(start, end);
  auto repaint = [&] {
    pane.UpdateCursor(TRUE);
    tool_->InvalidateChangedArea();
  };
  auto plainClick = [&](int first, int last, int64_t at) {
    pane.UpdateCursor(FALSE);
    tool_->SelectChannelRows(first, last, 0);
    tool_->SetSelection(at, at, 0);
    repaint();
  };

  bool waveDrag = false;
  // Shift does not end the press: over an end of the range the resize in the common part still
  // follows.
  if (flags & MK_SHIFT) {
    pane.UpdateCursor(FALSE);
    // The ruler lies over no row: there only the range grows.
    const RowSpan rows = ruler ? RowSpan{anchor, current} : ShiftRows(view_->Geometry().Channels(), anchor, current, r);
    tool_->SelectChannelRows(rows.anchor, rows.current, 0);
    const PressRange range = ShiftRange(start, end, p);
    tool_->SetSelection(range.start, range.end, 1);
    repaint();
  } else if (cursor != PressCursor::kSizeWestEast) {
    if (!ruler && lo <= p && p <= hi && tool_->IsChannelRowSelected(r)) {
      // With the setting at 0 a press inside the selection leaves range and rows untouched and
      // starts no drag.
      if (ReadSettingInt(kSettingsSection, "EnableMouseEdit", 1) == 0) {
        tool_->SetSuspended(FALSE);
        return 0;
      }
      // The selected audio can be dragged when an end of the range lies on the pressed track's data.
      const int track = view_->Geometry().TrackFromChannelRow(r, false);
      const int64_t dataStart = document_->GetTrackExtent(track, -1);
      const int64_t dataEnd = document_->GetTrackExtent(track, 1);
      auto onData = [&](int64_t at) { return at >= dataStart && at <= dataEnd; };
      // For data from 1000 to 5000, a range of 4000 to 9000 can be dragged because its start lies
      // on the data. A range of 0 to 9000 covers the data but has neither end on it, so the press
      // becomes a plain click.
      const bool draggable = lo != hi && dataEnd > dataStart && (onData(start) || onData(end));
      if (draggable && view_->IsTransportIdle()) {
        waveDrag = true;
      } else if (draggable) {
        // While the transport runs no audio is dragged: range and rows are kept, the range in
        // ascending order, and the selection drag takes over.
        pane.UpdateCursor(FALSE);
        tool_->SelectChannelRows(anchor, current, 0);
        tool_->SetSelection(lo, hi, 0);
        repaint();
      } else {
        tool_->SetAllRows(FALSE);
        plainClick(r, r, p);
      }
    } else {
      tool_->SetAllRows(FALSE);
      int first = r, last = r;
      if (ruler) {
        first = 0;
        last = -1;
        tool_->SetAllRows(TRUE);
      } else {
        HitTestDropZone(x, y);
        const ViewGeometry g = view_->Geometry();
        const int track = g.TrackFromChannelRow(r, false);
        const RowSpan rows = ZoneRows(g.TrackChannels(track), tool_->dropZone, g.FirstChannelRowOfTrack(track, false), r);
        first = rows.anchor;
        last = rows.current;
      }
      plainClick(first, last, p);
    }
  }

  // The common part: a resize moves the nearer end; a press inside a range keeps the rows.
  tool_->GetSelection(&start, &end);
  // Read again because the branches above may have replaced both the range and the rows.
  tool_->GetRows(&anchor, &current);
  bool keepRows = false;
  if (cursor == PressCursor::kSizeWestEast) {
    keepRows = ruler;
    pane.UpdateCursor(FALSE);
    const PressRange range = ResizeRange(start, end, p);
    tool_->SetSelection(range.start, range.end, 1);
    // Swaps the ends so that the pressed row becomes the moving one: with anchor 2 and current 4,
    // a press on row 2 selects from 4 to 2.
    if (anchor != current && r == anchor && !ruler) tool_->SelectChannelRows(current, anchor, 1);
    repaint();
  } else {
    // Strictly inside, so a plain click, which leaves start equal to end, lets the rows follow the
    // pointer.
    keepRows = start != end && std::min(start, end) < p && p < std::max(start, end);
  }

  ::SetCapture(hwnd);
  CQnMultiTrackView* endView = view_;
  bool intoNew = false;
  if (waveDrag) endView = RunWaveDrag(x, y, &intoNew);
  else TrackSelectionDrag(window, x, y, keepRows);
  if (::GetCapture()) ::ReleaseCapture();

  // A new ruler range ends in ascending order over all rows. A resize on the ruler has set
  // keepRows and skips this.
  if (ruler && !keepRows) {
    int64_t s = 0, e = 0;
    tool_->GetOrderedSelection(&s, &e);
    tool_->SetAllRows(TRUE);
    tool_->SetSelection(s, e, 0);
    tool_->SelectChannelRows(0, -1, 0);
    tool_->InvalidateChangedArea();
  }
  tool_->SetSuspended(FALSE);
  tool_->PushTrackSelection(-1);

  // The document where the press ended hands its final range to the engine and the tool windows.
  CQnMultiTrackDoc* endDocument = endView && !intoNew ? endView->Document() : nullptr;
  if (WaveEditTool* endTool = endDocument ? endDocument->GetEditTool() : nullptr) {
    int64_t s = 0, e = 0;
    endTool->GetOrderedSelection(&s, &e);
    endTool->SetSelection(s, e, 1);
  }
  if (drag.dropPosition >= 0) {
    // Runs after the final range is handed over. A null target asks for a new document.
    const HRESULT result = ExecuteDrop(intoNew ? nullptr : endView);
    if (result < 0) {
      if (ViewAppLink* app = GetViewAppLink()) app->GetAppHost()->ReportError(result, MB_ICONWARNING);
    }
  }
  if (ViewAppLink* app = GetViewAppLink()) app->RefreshAnalysisWnd(0);
  FinishPlayback();
  return 0;
}

// Does nothing on an idle transport. Otherwise the display timer is stopped first, then the
// ordered selection is held against the mix range, and playback stops unless PlaybackGoesOn allows
// it.
void WaveEditPress::FinishPlayback() {
  if (view_->IsTransportIdle()) return;
  ControllerHost* controller = view_->GetControllerView(false);
  if (!controller) return;
  if (controller->IsDisplayTimerRunning()) controller->KillDisplayTimer();
  int64_t spanStart = 0, spanEnd = 0;
  document_->GetMixRange(&spanStart, &spanEnd, TRUE);
  int64_t s = 0, e = 0;
  tool_->GetOrderedSelection(&s, &e);
  if (!PlaybackGoesOn(s, e, spanStart, spanEnd)) controller->Stop();
}

int WaveEditPress::TrackSelectionDrag(CWnd* window, int x, int y, bool keepRows) {
  HWND hwnd = window->m_hWnd;
  HWND paneHwnd = view_->Pane().m_hWnd;
  const bool ruler = hwnd == view_->Ruler().m_hWnd;
  int startAnchor = 0, startCurrent = 0;
  tool_->GetRows(&startAnchor, &startCurrent);
  DragRowRule rows(view_->Geometry().Channels(), startAnchor, startCurrent, tool_->dropZone);
  const ViewRect area = view_->Geometry().GetTrackRowsRect(-1);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const RECT bounds{area.left, client.top, area.right, client.bottom};
  const int32_t offset = PressPixelOffset(view_->Geometry().GetZoom());
  POINT last{x, y};
  int lastRow = startCurrent;
  bool started = false, snap = false, sized = false;
  HCURSOR replaced = nullptr;
  for (;;) {
    if (::GetCapture() != hwnd) break;
    MSG msg{};
    // An empty queue waits at most kLoopWaitMs and then runs the body anyway, so edge scrolling
    // goes on while the pointer rests outside.
    if (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_LBUTTONUP) break;
      // Escape only ends the drag; the range reached so far stays.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kLoopWaitMs, QS_ALLINPUT);
    }
    // Checked a second time because a message just dispatched may have taken the capture away.
    if (::GetCapture() != hwnd) break;
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(hwnd, &at);
    if (!started) {
      // Only sideways movement starts the drag: 1 pixel is ignored, 2 begin it, and a purely
      // vertical move changes nothing.
      if (std::abs(at.x - x) < kDragThreshold) continue;
      started = true;
    }
    at.x += offset;
    const int64_t originBefore = view_->GetScrollOrigin();
    if (at.x < bounds.left) {
      ::SendMessage(view_->m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
      at.x = bounds.left - 1;
    } else if (at.x >= bounds.right) {
      ::SendMessage(view_->m_hWnd, WM_HSCROLL, SB_LINERIGHT, 0);
    }
    // Measured from the origin instead of assumed, since a scroll request at the end of the range
    // may not move the view.
    const int64_t scrolledBy = view_->GetScrollOrigin() - originBefore;
    // The ruler never scrolls the rows. In the pane the sleep after each step sets the pace.
    if (!ruler && at.y < bounds.top) {
      ::SendMessage(view_->m_hWnd, WM_VSCROLL, SB_LINEUP, 0);
      ::Sleep(kVerticalScrollSleepMs);
      at.y = bounds.top + 1;
    } else if (!ruler && at.y >= bounds.bottom) {
      ::SendMessage(view_->m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
      ::Sleep(kVerticalScrollSleepMs);
    }
    const bool inside = ::PtInRect(&bounds, at) != FALSE;
    // A resting pointer inside the bounds has nothing to update. Outside them the pass goes on, so
    // the range grows as the view scrolls.
    if (inside && at.x == last.x && at.y == last.y) {
      // A still pointer reads Alt, which decides the snap from then on.
      if (scrolledBy == 0 && ::PtInRect(&client, at)) snap = ::GetKeyState(VK_MENU) < 0;
      continue;
    }
    int64_t start = 0, end = 0;
    tool_->GetSelection(&start, &end);
    // Looks at the range left by the previous pass, so the resize cursor appears one pass after
    // the range opens. The flag makes the swap happen once and keeps the replaced cursor intact.
    if (start != end && !sized) {
      view_->Pane().UpdateCursor(FALSE);
      replaced = ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
      sized = true;
    } else if (start == end && sized) {
      view_->Pane().UpdateCursor(TRUE);
      ::SetCursor(replaced);
      sized = false;
    }
    int anchorBefore = 0, currentBefore = 0;
    tool_->GetRows(&anchorBefore, &currentBefore);
    int row = currentBefore;
    bool rowChanged = false;
    // Rows stay fixed for a kept range and for an all-rows selection; otherwise they are selected
    // anew only when Step reports a change.
    if (!keepRows && !tool_->GetAllRows()) {
      POINT inPane = at;
      ::MapWindowPoints(hwnd, paneHwnd, &inPane, 1);
      if (rows.Step(view_->Geometry().ChannelRowFromY(inPane.y, true))) {
        tool_->SelectChannelRows(rows.Rows().anchor, rows.Rows().current, 0);
        rowChanged = true;
      }
      row = rows.Rows().current;
    }
    int64_t q = view_->XToSample(at.x);
    // A point left of the first sample converts to a negative position; the scroll origin takes
    // its place.
    if (q < 0) q = view_->GetScrollOrigin();
    if (snap) q = view_->Ruler().SnapToTick(q);
    if (q != end) tool_->SetSelection(start, q, 1);
    const bool moved = at.x != last.x || at.y != last.y || scrolledBy != 0;
    if (rowChanged || moved || start != q) {
      int anchorNow = 0, currentNow = 0;
      tool_->GetRows(&anchorNow, &currentNow);
      int firstRow = std::min({anchorNow, row, currentBefore, lastRow});
      int lastRowShown = std::max({anchorNow, row, currentBefore, lastRow});
      if (rows.SpanEnded()) {
        firstRow = 0;
        lastRowShown = -1;
      }
      // Old and new end both count: with start 100, old end 500 and q 300, the area 100 to 500 is
      // redrawn, which clears the dropped part from 300 on.
      view_->InvalidateRange(std::min({q, start, end}), std::max({q, start, end}), std::max(firstRow, 0), lastRowShown);
      ::UpdateWindow(paneHwnd);
      ::InvalidateRect(view_->m_hWnd, nullptr, FALSE);
      ::UpdateWindow(view_->m_hWnd);
    }
    lastRow = row;
    last = at;
  }
  // The loop may end with the range still open, and then the cursor has not been put back yet.
  if (sized) {
    view_->Pane().UpdateCursor(TRUE);
    ::SetCursor(replaced);
  }
  return 0;
}
