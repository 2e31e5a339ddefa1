/*
 * Turns mouse work on markers into changes of the document's marker collection. HitTest leaves the
 * hit id and edge in that collection and TrackMarkerDrag reads them from there, so a hit test has
 * to come before a drag. While the mouse moves, trial positions are written straight into the
 * collection; the lasting change is made once, as a command performed through the edit history. A
 * press on the active marker instead takes its new range from the selection tool, and ends in the
 * same kind of command.
 */
#include "editor/view/marker_interaction.h"

#include <algorithm>

#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/wave_edit_press.h"
#include "ui/cursors.h"
#include "user/messages.h"

namespace {

inline constexpr DWORD kDragWaitMs = 20;

// Attach takes over the reference the new command starts with instead of adding one, so the
// command is released when the holder goes.
vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

}  // namespace

MarkerCollection* MarkerInteraction::Markers() const {
  CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
  return document ? &document->Markers() : nullptr;
}

// Records name their track by id, while the layout and geometry work with indices. A negative id
// stands for all tracks and gives -1 without a lookup.
int MarkerInteraction::TrackIndexOf(const MarkerRecord& record) const {
  if (record.track < 0) return -1;
  CQnMultiTrackDoc* document = view_->Document();
  return document ? document->FindTrackIndex(record.track) : -1;
}

int MarkerInteraction::HitTest(int track, int32_t x) {
  MarkerCollection* markers = Markers();
  if (!markers) return 0;
  // Cleared before the test so that a miss does not leave an earlier hit behind; TrackMarkerDrag
  // gives up when the id is not positive.
  markers->hitMarkerId = 0;
  markers->hitEdge = 0;
  const MarkerHit hit = MarkerLayout(view_->Geometry(), view_->RulerHeight()).HitTest(track, x);
  if (!hit.hit) return 0;
  markers->hitMarkerId = hit.id;
  markers->hitEdge = hit.edge;
  return 1;
}

void MarkerInteraction::RepaintFlag(HWND window, const MarkerRecord& record) {
  const ViewGeometry g = view_->Geometry();
  const int track = TrackIndexOf(record);
  const MarkerLayout layout(g, view_->RulerHeight());
  const RECT flag = ToRect(layout.FlagRect(record, track));
  ::InvalidateRect(window, &flag, FALSE);
  // The marker's lines over the visible rows.
  const ViewRect rows = g.GetVisibleRowsRect();
  // Each line gets a column three pixels wide, since the right edge of a RECT is exclusive: a
  // marker at pixel 100 invalidates 99 to 101.
  for (int64_t p : {record.start, record.end}) {
    const int32_t x = g.PixelX(p);
    const RECT column{x - 1, rows.top, x + 2, rows.bottom};
    ::InvalidateRect(view_->Pane().m_hWnd, &column, FALSE);
  }
}

void MarkerInteraction::TrackMarkerDrag(HWND window, int32_t x, int32_t) {
  MarkerCollection* markers = Markers();
  CQnMultiTrackDoc* document = view_->Document();
  if (!markers || !document || markers->hitMarkerId <= 0) return;
  MarkerRecord saved{};
  if (markers->GetById(markers->hitMarkerId, &saved) <= 0 || saved.id <= 0) return;
  // The pressed marker becomes the active one even if it is never moved.
  markers->activeMarkerId = saved.id;
  const int track = TrackIndexOf(saved);
  const ViewRect area = view_->Geometry().GetTrackRowsRect(-1);
  // Edge 5 is dragged as itself; every other hit edge is treated as 4.
  MarkerDrag drag(saved, markers->hitEdge == 5 ? 5 : 4, x, area.left, area.right);
  HCURSOR previous = GetCursor();
  SetCapture(window);
  bool cancelled = false, first = true;
  for (;;) {
    MSG msg{};
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Esc is taken before dispatch, so the window with the focus does not act on it as well.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
      // The release is dispatched first and then ends the loop ahead of the capture test.
      // Otherwise a handler that lets go of the capture on release would make a finished move look
      // cancelled.
      if (msg.message == WM_LBUTTONUP) break;
    } else {
      // With an empty queue the wait ends after 20 ms at the latest and the loop goes on to the
      // position step, so scrolling can continue while the mouse rests.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kDragWaitMs, QS_ALLINPUT);
    }
    // The capture taken away cancels the move as Esc does.
    if (::GetCapture() != window) {
      cancelled = true;
      break;
    }
    POINT at{};
    GetCursorPos(&at);
    ::ScreenToClient(window, &at);
    // The geometry is fetched anew on each pass because scrolling during the drag changes it. A
    // negative key state means that Alt is down.
    const MarkerDrag::Step step = drag.MoveTo(view_->Geometry(), at.x, GetKeyState(VK_MENU) < 0);
    if (step.scroll) {
      // Sent rather than posted, so the scroll has been handled before the next pass asks for the
      // geometry.
      view_->SendMessage(WM_HSCROLL, MAKEWPARAM(step.scroll > 0 ? kScrollLineDown : kScrollLineUp, 0),
                         reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd));
    }
    if (!step.changed) continue;
    // Done at the first real change only; a plain click leaves the pointer shape alone.
    if (first) {
      view_->Pane().UpdateCursor(FALSE);
      SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
      first = false;
    }
    // The old place is invalidated from the record still in the collection, the new one after
    // Replace. Without the first call the flag would stay painted where it was.
    MarkerRecord before{};
    markers->GetById(saved.id, &before);
    RepaintFlag(window, before);
    markers->Replace(&drag.Record());
    RepaintFlag(window, drag.Record());
  }
  if (::GetCapture() == window) ReleaseCapture();
  // The saved record goes back even when the move is kept, so the command is built and performed
  // on the collection as it was before the drag. After a cancel this alone undoes the trial moves.
  markers->Replace(&saved);
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  if (!cancelled && drag.Moved()) {
    if (app) app->RefreshMarkerList(-1);
    const std::string caption = host ? host->LoadText(kStringCue) : std::string("Cue");
    auto command = Held(new ModMarkCommand(caption.c_str(), markers, drag.Record()));
    IEditHistory* history = document->GetHistory();
    // A document without a history counts as a failure through E_POINTER. The failure path
    // repaints, because trial positions were on screen, and skips the selection step.
    const HRESULT result = history ? history->Perform(command.Get(), 1) : E_POINTER;
    if (result < 0) {
      if (host) host->ReportError(result, MB_ICONWARNING);
      ::InvalidateRect(window, nullptr, FALSE);
      view_->Pane().Invalidate(FALSE);
      SetCursor(previous);
      return;
    }
  }
  // Read again because the command may have changed the record; after a cancel it is the saved
  // one.
  MarkerRecord now{};
  markers->GetById(saved.id, &now);
  ::InvalidateRect(window, nullptr, FALSE);
  view_->Pane().Invalidate(FALSE);
  if (!drag.Moved() && app) {
    // The popup gets the marker in its byte form, which the label editor's factory turns back into
    // a record with ReadMarkerRecord.
    BYTE bytes[kMarkerRecordBytes] = {};
    WriteMarkerRecord(now, bytes);
    app->ShowInPlaceEdit(markers, bytes, 0);
  }
  if (!cancelled) {
    if (WaveEditTool* tool = document->GetEditTool()) {
      // Sets an empty selection at the marker's start first; the call below then selects the
      // marker's own range and rows.
      tool->SetSelection(now.start, now.start, 0);
      tool->InvalidateChangedArea();
    }
    SelectMarkerRange(now.id, false);
  }
  (void)track;
  SetCursor(previous);
}

void MarkerInteraction::SelectMarkerRange(LONG id, bool scroll) {
  MarkerCollection* markers = Markers();
  CQnMultiTrackDoc* document = view_->Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  MarkerRecord record{};
  // All the early returns lie before UpdateCursor(FALSE), so each such call here is matched by the
  // UpdateCursor(TRUE) near the end.
  if (!markers || !tool || markers->GetById(id, &record) <= 0 || record.id <= 0) return;
  view_->Pane().UpdateCursor(FALSE);
  if (tool->HasSelection()) tool->CollapseSelection(1);
  view_->SetEditCursor(-1);
  if (scroll) view_->EnsureVisible(record.start);
  const int track = TrackIndexOf(record);
  const ViewGeometry g = view_->Geometry();
  // The leading :: picks the free function of the same name, which only computes the rows and
  // range. A marker of all tracks has no first row or channel count to ask for, so zeros are
  // passed.
  const MarkerSelection selection = ::SelectMarkerRange(record, track, track < 0 ? 0 : g.FirstChannelRowOfTrack(track, false),
                                                        track < 0 ? 0 : g.TrackChannels(track));
  tool->SelectChannelRows(selection.firstRow, selection.lastRow, 0);
  tool->SetAllRows(selection.allRows ? TRUE : FALSE);
  tool->SetSelection(selection.start, selection.end, 0);
  tool->InvalidateChangedArea();
  view_->Pane().UpdateCursor(TRUE);
  if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshAnalysisWnd(0);
}

void MarkerInteraction::OnTrackClick(CWnd* window, LONG id, int x, int y, UINT flags) {
  MarkerCollection* markers = Markers();
  CQnMultiTrackDoc* document = view_->Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!markers || !tool || id <= 0) return;
  // This returns only after the button is released, so the selection read next is the finished
  // one.
  WaveEditPress(view_).OnLButtonDown(window, x, y, flags);
  int64_t start = 0;
  const int64_t length = tool->GetSelectionLength(&start);
  MarkerRecord record{};
  // The marker is looked up after the press, not before it, so the record is current. An empty
  // range or a vanished marker leaves the collection's records unchanged and only clears the
  // active id.
  if (length == 0 || markers->GetById(id, &record) <= 0 || record.id <= 0) {
    markers->activeMarkerId = 0;
    return;
  }
  // A selection from 1000 with length 500 gives the marker start 1000 and end 1500; its name, type
  // and track stay as read.
  record.start = start;
  record.end = start + length;
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  const std::string caption = host ? host->LoadText(kStringCue) : std::string("Cue");
  auto command = Held(new ModMarkCommand(caption.c_str(), markers, record));
  IEditHistory* history = document->GetHistory();
  const HRESULT result = history ? history->Perform(command.Get(), 1) : E_POINTER;
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  view_->Ruler().Invalidate(FALSE);
  view_->Pane().Invalidate(FALSE);
  if (app) app->RefreshMarkerList(-1);
}

LONG MarkerInteraction::GetHotMarker() {
  MarkerCollection* markers = Markers();
  if (!markers) return 0;
  MarkerRecord record{};
  // A marker that no longer exists is passed on as null with track -1, so the rule decides without
  // a stale record.
  const bool found = markers->activeMarkerId > 0 && markers->GetById(markers->activeMarkerId, &record) > 0 && record.id > 0;
  const LONG hot = HotMarker(markers->activeMarkerId, found ? &record : nullptr, found ? TrackIndexOf(record) : -1,
                             view_->Source().Selection());
  // Asking also writes: once the selection stops fitting, the active id is gone and does not come
  // back when the old selection is restored.
  markers->activeMarkerId = hot;
  return hot;
}
