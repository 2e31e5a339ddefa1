// The view's keys, character keys, the mouse wheel, the context menu, focus and activation.
#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/controls_resource.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/document/handle_mode.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/view_keys.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "ui/framework/doc_template.h"

namespace {

inline constexpr UINT kMenuSelection = 413;
inline constexpr UINT kMenuNoSelection = 409;

// The high bit of the state means that the key is down, which makes the returned short negative.
bool Held(int key) { return ::GetKeyState(key) < 0; }

// A null view closes the editor without the immediate repaint; the focus handlers use it that way.
void CloseInPlaceEditor(HWND view) {
  DocumentAppLink* app = GetDocumentAppLink();
  if (app && app->IsInPlaceEditOpen()) {
    app->CloseInPlaceEdit();
    if (view) ::UpdateWindow(view);
  }
}

// Letter keys arrive as their upper-case codes in WM_KEYDOWN, so 'A' and 'S' match with or without
// Shift.
bool IsStepKey(UINT key) {
  switch (key) {
    case VK_END: case VK_HOME: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case 'A': case 'S': return true;
    default: return false;
  }
}

}  // namespace

void CQnMultiTrackView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  // Keys are ignored during a mouse drag, which changes the same selection.
  if (Held(VK_LBUTTON)) return;
  // In an edit mode Escape means cancel. This has to come before the label editor closes and
  // before Escape's ordinary use on the selection.
  if (state_.editMode != 0 && key == VK_ESCAPE) {
    SendMessage(WM_COMMAND, kCommandHandleCancel, 0);
    return;
  }
  CloseInPlaceEditor(m_hWnd);
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!document || !tool) {
    CView::OnKeyDown(key, repeat, flags);
    return;
  }
  const bool idle = IsTransportIdle() != FALSE;
  if (state_.editMode == 0 && (key == VK_BACK || key == VK_DELETE)) {
    // While the transport runs both are swallowed.
    if (idle && (key == VK_DELETE || tool->HasSelection())) SendMessage(WM_COMMAND, kCommandDelete, 0);
    if (!idle || key == VK_DELETE || tool->HasSelection()) return;
  }
  bool goesOn;
  // Decides whether the key is the view's. Enter and Insert are dropped while the transport runs,
  // Escape needs a selection, the page keys work at any time, and the step keys wait until the
  // document is not busy.
  switch (key) {
    case VK_RETURN: case VK_INSERT:
      if (!idle) return;
      goesOn = true;
      break;
    case VK_ESCAPE: goesOn = tool->HasSelection() != 0; break;
    case VK_PRIOR: case VK_NEXT: goesOn = true; break;
    default: goesOn = IsStepKey(key) && !document->IsBusy(); break;
  }
  if (!goesOn) {
    CView::OnKeyDown(key, repeat, flags);
    return;
  }
  if (key == VK_PRIOR || key == VK_NEXT) {
    SendMessage(WM_VSCROLL, key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0);
    return;
  }
  // A repeat count of 0 would make no step, so at least one is taken.
  RunKeyStep(key, std::max<UINT>(repeat, 1), true);
}

void CQnMultiTrackView::ExtendSelectionByKey(int forward, int count) {
  if (Held(VK_LBUTTON)) return;
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  // A busy document blocks the step unless the Controller is paused, when the arrow keys scroll
  // instead.
  if (document->IsBusy() && !IsControllerPaused()) return;
  CloseInPlaceEditor(m_hWnd);
  // Runs as an arrow key would, so Shift decides whether the selection grows or only moves.
  RunKeyStep(forward ? VK_RIGHT : VK_LEFT, static_cast<UINT>(std::max(count, 1)), false);
}

void CQnMultiTrackView::RunKeyStep(UINT key, UINT repeat, bool overview) {
  WaveEditTool* tool = Tool();
  if (!tool) return;
  // The selection and rows before the key are kept, so that afterwards only what changed is
  // repainted.
  int64_t oldStart = 0, oldEnd = 0;
  const bool wasRange = tool->GetOrderedSelection(&oldStart, &oldEnd) != 0;
  int oldFirst = 0, oldLast = 0;
  tool->GetRowRange(&oldFirst, &oldLast);
  SetEditCursor(-1);
  trackPane_.UpdateCursor(FALSE);
  // Set before PerformKey scrolls or selects and cleared after the repaint areas are known; the
  // closing UpdateWindow then paints the result.
  state_.deferredUpdate = true;
  PerformKey(key, repeat);
  trackPane_.UpdateCursor(TRUE);

  int64_t newStart = 0, newEnd = 0;
  const bool isRange = tool->GetOrderedSelection(&newStart, &newEnd) != 0;
  int newFirst = 0, newLast = 0;
  tool->GetRowRange(&newFirst, &newLast);
  const bool rowsChanged = newFirst != oldFirst || newLast != oldLast;
  // Insert changes rows rather than times, so it repaints whenever there is a range. The area
  // spans the old and new selections: going from 100-200 to 100-300 repaints 100 to 300.
  if ((wasRange || isRange) && (key == VK_INSERT || newStart != oldStart || newEnd != oldEnd || rowsChanged)) {
    InvalidateRange(std::min(oldStart, newStart), std::max(oldEnd, newEnd), 0, -1);
  }
  if (overview) overview_.Invalidate(FALSE);
  if (rowsChanged && headerColumn_.m_hWnd) headerColumn_.Invalidate(FALSE);
  state_.deferredUpdate = false;
  int64_t start = 0, end = 0;
  tool->GetSelection(&start, &end);
  // PerformKey passes 0 as the last argument in its changes; the final selection is set once more
  // with 1.
  tool->SetSelection(start, end, 1);
  // The edit cursor was cleared above and comes back at the moving end, but only while the
  // transport is idle.
  if (IsTransportIdle()) SetEditCursor(end);
  UpdateWindow();
}

// The caller has checked that there is a tool. In the selection, end is the edge that the keys
// move and start the fixed one, so end may lie left of start.
void CQnMultiTrackView::PerformKey(UINT key, UINT repeat) {
  WaveEditTool* tool = Tool();
  CQnMultiTrackDoc* document = Document();
  const bool shift = Held(VK_SHIFT), ctrl = Held(VK_CONTROL);
  const bool paused = IsControllerPaused() != FALSE;
  int64_t start = 0, end = 0;
  tool->GetSelection(&start, &end);
  const ViewGeometry g = Geometry();
  KeyFrame frame;
  frame.length = Source().Length();
  g.GetVisibleRange(&frame.firstVisible, &frame.lastVisible);
  // At least one sample, or an arrow would stand still when a pixel's worth comes out as 0.
  frame.step = std::max<int64_t>(g.PixelToSample(1.0), 1);
  // From 100-200, moving to 250 gives 100-250 with Shift and the bare position 250-250 without it.
  auto setEnd = [&](int64_t e) { tool->SetSelection(shift ? start : e, e, 0); };
  auto scrollLine = [&](bool right) { SendMessage(WM_HSCROLL, right ? SB_LINERIGHT : SB_LINELEFT, 0); };
  auto scrollPage = [&](bool right) { SendMessage(WM_HSCROLL, right ? SB_PAGERIGHT : SB_PAGELEFT, 0); };
  // Adding the document's length or 0 gives the search a target even when no track is selected or
  // the end is already past the last edge.
  auto boundary = [&](bool forward) {
    std::vector<int64_t> list;
    if (forward) {
      GetSelectedTrackEnds(&list);
      list.push_back(frame.length);
      return NextBoundary(list, end);
    }
    GetSelectedTrackStarts(&list);
    list.push_back(0);
    return PreviousBoundary(list, end);
  };
  bool meters = false;
  switch (key) {
    case VK_RETURN:
      if (paused) break;
      // Swapping the edges makes the other one move: 100-200 becomes 200-100, and the next arrow
      // key starts from 100.
      tool->SetSelection(end, start, 0);
      RefreshMixerMeters();
      break;
    case VK_ESCAPE:
      if (paused) break;
      tool->SetSelection(end, end, 0);
      RefreshMixerMeters();
      break;
    case VK_INSERT: {
      if (paused) break;
      const int rows = g.RowCount();
      // Insert toggles: the first press remembers the first selected row and takes all rows, the
      // next goes back to that single row.
      if (tool->GetAllRows()) {
        tool->SelectChannelRows(state_.savedAnchorRow, state_.savedAnchorRow, 0);
      } else {
        int first = 0, last = 0;
        tool->GetRowRange(&first, &last);
        state_.savedAnchorRow = first;
        tool->SelectChannelRows(0, rows - 1, 0);
        tool->SetAllRows(TRUE);
      }
      break;
    }
    case VK_RIGHT:
    case VK_LEFT: {
      meters = true;
      const bool forward = key == VK_RIGHT;
      if (paused) {
        scrollLine(forward);
        break;
      }
      if (ctrl) {
        const int64_t e = boundary(forward);
        setEnd(e);
        EnsureVisible(e);
        break;
      }
      // ArrowStep works from the visible range, so an end outside it is brought into view first.
      // The range is then read from a fresh geometry, since g dates from before the scroll.
      if (end < frame.firstVisible || end > frame.lastVisible) {
        EnsureVisible(end);
        Geometry().GetVisibleRange(&frame.firstVisible, &frame.lastVisible);
      }
      const KeyStep step = ArrowStep(frame, end, repeat, forward);
      setEnd(step.end);
      if (step.page) scrollPage(step.page > 0);
      break;
    }
    case VK_END:
    case VK_HOME: {
      meters = true;
      if (paused) break;
      const bool forward = key == VK_END;
      const int64_t e = boundary(forward);
      setEnd(e);
      EnsureVisible(e);
      // Ctrl also goes to the last or first row: with six rows, End takes row 5 and Home row 0.
      // Shift keeps the anchor row, so the rows between are selected too.
      if (ctrl) {
        int anchor = 0, current = 0;
        tool->GetRows(&anchor, &current);
        const int last = std::max(g.RowCount() - 1, 0);
        const int target = forward ? last : 0;
        tool->SelectChannelRows(shift ? anchor : target, target, 0);
        SendMessage(WM_VSCROLL, forward ? SB_BOTTOM : SB_TOP, 0);
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      if (paused) break;
      const bool upward = key == VK_UP;
      RowPair rows;
      tool->GetRows(&rows.anchor, &rows.current);
      const RowPair next = MoveRows(g.Channels(), rows, upward, shift, ctrl);
      // Without Shift, changing rows also collapses a time range to its moving end.
      if (!shift) tool->SetSelection(end, end, 0);
      tool->SelectChannelRows(next.anchor, next.current, 0);
      const ViewGeometry now = Geometry();
      if (ctrl) {
        SendMessage(WM_VSCROLL, upward ? SB_TOP : SB_BOTTOM, 0);
      } else if (upward && next.current < now.FirstVisibleRow()) {
        SendMessage(WM_VSCROLL, SB_LINEUP, 0);
      } else if (!upward) {
        const ViewRect visible = now.GetVisibleRowsRect();
        const RECT r = GetChannelRowRect(next.current);
        if (r.bottom > visible.bottom) SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
      }
      break;
    }
    case 'S':
    case 'A': {
      meters = true;
      // Without video there are no frames to step by, so only the meters are refreshed.
      if (!videoStrip_.HasVideo()) break;
      const bool forward = key == 'S';
      if (ctrl) {
        const int64_t e = boundary(forward);
        setEnd(e);
        EnsureVisible(e);
        break;
      }
      if (paused) {
        scrollLine(forward);
        break;
      }
      const double seconds = videoStrip_.GetFrameDurationSeconds();
      // A duration of 0 gives a rate of 0 instead of a division by zero; 0.04 seconds gives 25
      // frames a second.
      const double fps = seconds > 0 ? 1.0 / seconds : 0;
      const DWORD rate = Source().SampleRate();
      const int64_t e = forward ? NextFrameStep(frame, end, fps, videoStrip_.FrameStep(), rate)
                                : PreviousFrameStep(end, fps, videoStrip_.FrameStep(), rate);
      setEnd(e);
      if (e < frame.firstVisible || e > frame.lastVisible) EnsureVisible(e);
      break;
    }
    default: break;
  }
  if (meters) RefreshMixerMeters();
  (void)document;
}

RECT CQnMultiTrackView::GetChannelRowRect(int row) {
  const ViewGeometry g = Geometry();
  int channel = 0;
  const int track = TrackOfRow(g.Channels(), row, &channel);
  // A row that belongs to no track gives an empty rectangle.
  return track < 0 ? RECT{} : ToRect(g.GetChannelRect(track, channel));
}

void CQnMultiTrackView::OnChar(UINT ch, UINT repeat, UINT flags) {
  CView::OnChar(ch, repeat, flags);
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!document || !tool) return;
  // Bit 14 of the flags word is set when the key was already down, so held keys can be told from
  // the first press.
  const bool repeating = (flags & 0x4000) != 0;
  // Letters work in either case; other characters stay as they are, so '[' and '{' remain separate
  // commands.
  const UINT key = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
  ControllerHost* controller = GetControllerView();
  switch (key) {
    case '1': SendMessage(WM_COMMAND, kCommandAddMonoTrack, 0); break;
    case '2': SendMessage(WM_COMMAND, kCommandAddStereoTrack, 0); break;
    case '5': SendMessage(WM_COMMAND, kCommandAddSurroundTrack, 0); break;
    case 'B':
    case 'F':
      if (!controller) break;
      // The timer is stopped before the seek, and OnControllerStateChanged runs once the
      // Controller has moved.
      if (controller->IsDisplayTimerRunning()) controller->KillDisplayTimer();
      trackPane_.UpdateCursor(FALSE);
      if (key == 'B') controller->SeekBackward();
      else controller->SeekForward();
      trackPane_.UpdateCursor(TRUE);
      OnControllerStateChanged(0);
      break;
    case 'H':
    case 'W': {
      if (!IsTransportIdle()) break;
      // The old range is read before the selection goes to 0, because it is the area that needs
      // repainting.
      int64_t oldStart = 0, oldEnd = 0;
      tool->GetOrderedSelection(&oldStart, &oldEnd);
      tool->SelectChannelRows(0, -1, 0);
      tool->SetSelection(0, 0, 1);
      tool->SetAllRows(TRUE);
      InvalidateRange(0, std::max(oldEnd, oldStart), 0, -1);
      ScrollToPixel(0);
      SetEditCursor(0);
      break;
    }
    case 'J':
    case 'K':
      if (!repeating && controller) controller->OnChar(key == 'J');
      break;
    case 'L':
      if (!repeating && tool->HasSelection() && !document->IsBusy()) SendMessage(WM_COMMAND, kCommandNewLoop, 0);
      break;
    case 'M':
      if (repeating) break;
      // M sets a cue point when there is no selection or the document is busy, and a section
      // otherwise.
      if (!tool->HasSelection() || document->IsBusy()) {
        SendMessage(WM_COMMAND, kCommandNewCuePoint, 0);
        tool->InvalidateChangedArea();
      } else {
        SendMessage(WM_COMMAND, kCommandNewSection, 0);
      }
      break;
    case 'X':
    case 'Z':
      if (IsTransportIdle()) SendMessage(WM_COMMAND, key == 'X' ? ID_GO_TO_MAXIMUM_POINT : ID_GO_TO_ZERO_CROSSING, 0);
      break;
    case '[': SendMessage(WM_COMMAND, kCommandZoomOut, 0); break;
    case ']': SendMessage(WM_COMMAND, kCommandZoomIn, 0); break;
    case '{': SendMessage(WM_COMMAND, kCommandZoomOutAmplitude, 0); break;
    case '}': SendMessage(WM_COMMAND, kCommandZoomInAmplitude, 0); break;
    default: break;
  }
}

void CQnMultiTrackView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (key == 'B' || key == 'F') {
    // The auto-repeat queued behind a seek would run on long after the key is let go.
    MSG msg{};
    // Looks before it removes, so a message of another key ends the loop and stays queued. The
    // loop also ends after this key's own release.
    while (::PeekMessage(&msg, m_hWnd, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE)) {
      if (msg.wParam != key) break;
      ::PeekMessage(&msg, m_hWnd, msg.message, msg.message, PM_REMOVE);
      if (msg.message == WM_KEYUP) break;
    }
  }
  // While Shift is held the selection may still be growing, so the analysis refresh waits for the
  // release of Shift.
  if (Held(VK_SHIFT)) return;
  if (key != VK_ESCAPE) {
    if (ViewAppLink* app = GetViewAppLink()) {
      app->RefreshAnalysisWnd(1);
      app->GetEffectLauncherState();
    }
  }
  CView::OnKeyUp(key, repeat, flags);
}

BOOL CQnMultiTrackView::OnMouseWheel(UINT flags, short delta, CPoint point) {
  const BOOL animation = videoStrip_.SetFrameAnimation(FALSE);
  // Puts the strip's earlier animation setting back on every return path.
  struct Restore {
    VideoTrackStrip& strip;
    BOOL value;
    ~Restore() { strip.SetFrameAnimation(value); }
  } restore{videoStrip_, animation};
  if (::GetFocus() != m_hWnd) SetFocus();
  POINT at{point.x, point.y};
  HWND under = ::WindowFromPoint(at);
  // Over the track pane or the ruler the wheel scrolls through time, elsewhere through the rows.
  const bool overTrack = under && (under == trackPane_.m_hWnd || under == timeRuler_.m_hWnd);
  if (overTrack) {
    if (IsControllerPlaying()) return CView::OnMouseWheel(flags, delta, point);
    const int64_t before = state_.scrollOrigin;
    SendMessage(WM_HSCROLL, delta < 0 ? SB_LINERIGHT : SB_LINELEFT, 0);
    // Both origins are converted with the geometry after the scroll, so the difference is the
    // distance in samples. A cursor at 5000 moved by 200 goes to 5200 and keeps its place in the
    // window; it never drops below 0.
    const int64_t moved = Geometry().PixelsToSamplesByTime(state_.scrollOrigin) -
                          Geometry().PixelsToSamplesByTime(before);
    if (moved != 0 && state_.editCursor >= 0) SetEditCursor(std::max<int64_t>(state_.editCursor + moved, 0));
    return TRUE;
  }
  SendMessage(WM_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
  return TRUE;
}

void CQnMultiTrackView::OnContextMenu(CWnd*, CPoint point) {
  WaveEditTool* tool = Tool();
  const UINT id = tool && tool->HasSelection() ? kMenuSelection : kMenuNoSelection;
  lastContextMenu_ = id;
  HMENU menu = ::LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(id));
  if (!menu) return;
  // A point of -1, -1 means that the menu was opened from the keyboard, so it appears near the
  // view's top left corner.
  if (point.x == -1 && point.y == -1) {
    point = CPoint(4, 4);
    ClientToScreen(&point);
  }
  CFrameWnd* top = GetTopLevelFrame();
  // The menu's commands go to the owner, so the top-level frame is preferred to the view.
  HWND owner = top ? top->m_hWnd : m_hWnd;
  ::TrackPopupMenu(::GetSubMenu(menu, 0), TPM_RIGHTBUTTON, point.x, point.y, 0, owner, nullptr);
  ::DestroyMenu(menu);
}

void CQnMultiTrackView::EnableToolWindowsForState() {
  MainFrameLink* frame = MainFrame();
  CQnMultiTrackDoc* document = Document();
  if (!frame || !document) return;
  // The tool windows react to a busy document as well as to an edit mode, the transport to an edit
  // mode alone.
  frame->EnableToolWindowsFor(document, document->IsBusy() || state_.editMode != 0 ? TRUE : FALSE);
  frame->EnableTransportFor(document, state_.editMode != 0 ? TRUE : FALSE);
}

void CQnMultiTrackView::OnSetFocus(CWnd* old) {
  CView::OnSetFocus(old);
  CloseInPlaceEditor(nullptr);
  trackPane_.UpdateCursor(TRUE);
  EnableToolWindowsForState();
  MainFrameLink* frame = MainFrame();
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = Tool();
  if (!frame || !document || !tool || !frame->IsMidiInUse()) return;
  vs::com::ComPtr<ITrack> track;
  const LONG n = document->GetTrackCount();
  for (LONG t = 0; t < n; ++t) {
    // Starts at 0 for each track, so a track that can not be fetched sends FALSE for both flags.
    LONG flags = 0;
    if (document->GetMultiTrack() && document->GetMultiTrack()->GetTrack(t, track.ReleaseAndGetAddressOf()) >= 0 && track) {
      track->GetFlag32(&flags);
    }
    // Each track has one controller number per state: track 3 uses 8 for flag 2, 40 for flag 16
    // and 24 for its selection.
    frame->MidiSendControlMessage(5 + t, (flags & 2) ? TRUE : FALSE);
    frame->MidiSendControlMessage(37 + t, (flags & 16) ? TRUE : FALSE);
    frame->MidiSendControlMessage(21 + t, tool->IsTrackSelected(t) ? TRUE : FALSE);
  }
}

void CQnMultiTrackView::OnKillFocus(CWnd* next) {
  CView::OnKillFocus(next);
  HWND to = next ? next->m_hWnd : nullptr;
  // Focus that moves to a pane inside the view leaves the label editor open; a move elsewhere, or
  // to no known window, closes it.
  if (!to || (to != m_hWnd && !::IsChild(m_hWnd, to))) CloseInPlaceEditor(nullptr);
}
