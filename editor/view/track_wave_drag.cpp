// Dragging selected audio: the capture loop that follows the pointer from view to view with the
// drop marks, and the drop itself as one "Generate" step of the target document, which may be a
// new one.
#include <algorithm>
#include <cstdlib>

#include "editor/document/delete_drop_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/skin_images.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/viewmodel/selection_press.h"
#include "editor/viewmodel/wave_drop.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "editor/view/view_cursor.h"
#include "editor/view/wave_edit_press.h"

namespace {

// The longest wait for a message. The loop wakes at least this often, so scrolling at an edge goes
// on while the pointer rests.
inline constexpr DWORD kLoopWaitMs = 20;
// Horizontal pixels before a press counts as a drag: moving by 1 is still a click, moving by 2
// starts the drag.
inline constexpr int kDragThreshold = 2;
inline constexpr int kDropMarkColor = 47;

// The view of the open multitrack document whose window is, or holds, `hwnd`.
CQnMultiTrackView* ViewOfWindow(HWND hwnd) {
  CWinApp* app = GetViewAppLink() ? AfxGetApp() : nullptr;
  if (!hwnd || !app || !app->m_pDocManager) return nullptr;
  for (const auto& docTemplate : app->m_pDocManager->Templates()) {
    for (CDocument* document : docTemplate->Documents()) {
      auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
      auto* view = multiTrack ? dynamic_cast<CQnMultiTrackView*>(multiTrack->GetMultiTrackView()) : nullptr;
      HWND frame = view && view->m_hWnd ? ::GetParent(view->m_hWnd) : nullptr;
      // Testing against the frame around the view lets its title bar, borders and neighbouring
      // panes count as the same document.
      if (frame && (hwnd == frame || ::IsChild(frame, hwnd))) return view;
    }
  }
  return nullptr;
}

void ActivateDocumentWindow(CQnMultiTrackView* view) {
  auto* frame = CQnMultiTrackView::MainFrame() ? dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()) : nullptr;
  HWND child = view && view->m_hWnd ? ::GetParent(view->m_hWnd) : nullptr;
  if (frame && frame->m_hWndMDIClient && child) {
    ::SendMessage(frame->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
  }
}

}  // namespace

// Runs one TrackWaveDrag pass per view until a pass returns 0. A cancelled drag also returns a
// view, so the caller must look at the shared drop position, which is then -1. Null with *intoNew
// set asks for a new document.
CQnMultiTrackView* WaveEditPress::RunWaveDrag(int x, int y, bool* intoNew) {
  *intoNew = false;
  CQnMultiTrackView* target = view_;
  for (;;) {
    CQnMultiTrackView* next = nullptr;
    // Kept before the pass, because the target view may be destroyed during it and must not be
    // touched afterwards to find that out.
    HWND targetPane = target->Pane().m_hWnd;
    const int goOn = TrackWaveDrag(target, &next, x, y);
    // A target whose document closed during the pass is gone with its view.
    const bool alive = target == view_ || ::IsWindow(targetPane);
    if (target != view_ && alive) target->Pane().ShowPlayCursor(FALSE);
    if (!alive) {
      // The drag falls back to the source view. If it also ended in this pass, the position is
      // cleared so that nothing is dropped at a place meant for the closed document.
      target = view_;
      if (!goOn) SharedWaveDrag().dropPosition = -1;
    }
    if (!goOn) break;
    // Going on without a next view means a right-button release or a closed target; both bring the
    // drag back to the source.
    if (!next) {
      next = view_;
      ActivateDocumentWindow(view_);
    }
    target = next;
    // The capture must move along, since TrackWaveDrag gives up as soon as its pane does not hold
    // it.
    HWND pane = target->Pane().m_hWnd;
    ::SetCapture(pane);
    // The old x and y were relative to the previous pane, so the start point of the next pass is
    // taken afresh in the new one.
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(pane, &at);
    x = at.x;
    y = at.y;
    // Balanced by the ShowPlayCursor(FALSE) that follows the pass; the source view's play cursor
    // is left alone.
    if (target != view_) target->Pane().ShowPlayCursor(TRUE);
  }
  *intoNew = intoNew_;
  return intoNew_ ? nullptr : target;
}

void WaveEditPress::EraseDropMarks(CQnMultiTrackView* target, int32_t x) {
  HWND pane = target->Pane().m_hWnd;
  RECT client{};
  ::GetClientRect(pane, &client);
  // Three pixels wide, as the right side is exclusive: x of 100 repaints 99 to 101. The repaint is
  // forced at once, so it cannot come later and wipe marks drawn in the meantime.
  const RECT column{x - 1, client.top, x + 2, client.bottom};
  ::InvalidateRect(pane, &column, FALSE);
  ::UpdateWindow(pane);
}

int32_t WaveEditPress::DropMarkX(CQnMultiTrackView* target) {
  const ViewGeometry g = target->Geometry();
  // The drop position is an offset from the scroll origin during the drag, so it converts to
  // pixels without subtracting the origin again.
  return g.GetTrackRowsRect(-1).left + static_cast<int32_t>(g.SampleToPixel(SharedWaveDrag().dropPosition)) + 1;
}

// Paints straight onto the pane, outside its paint handler. The marks last until EraseDropMarks or
// another repaint of that column, and the caller must remember the x they were drawn at.
void WaveEditPress::DrawDropMarks(CQnMultiTrackView* target) {
  const WaveDragState& drag = SharedWaveDrag();
  if (drag.dropPosition < 0) return;
  const ViewGeometry g = target->Geometry();
  const TrackChannelCounts source = view_->Geometry().Channels();
  const WaveDropRule rule(source, drag.rows, drag.pressedRow);
  const int first = rule.FirstTargetTrack(g.Channels(), drag.targetRow);
  HWND pane = target->Pane().m_hWnd;
  HDC dc = ::GetDC(pane);
  HBRUSH brush = ::CreateSolidBrush(GetSkinColor(kDropMarkColor));
  for (const ViewRect& mark : DropMarkRects(g, source, rule, first, DropMarkX(target))) {
    const RECT r = ToRect(mark);
    ::FillRect(dc, &r, brush);
  }
  ::DeleteObject(brush);
  ::ReleaseDC(pane, dc);
}

// Follows the pointer for one target view. Returns 1 when the drag should go on, in *next or, if
// that is null, in the source view, and 0 when it is over. On 0 the shared drop position is -1 if
// nothing is to be dropped.
int WaveEditPress::TrackWaveDrag(CQnMultiTrackView* target, CQnMultiTrackView** next, int x, int y) {
  *next = nullptr;
  intoNew_ = false;
  WaveDragState& drag = SharedWaveDrag();
  HWND pane = target->Pane().m_hWnd;
  HWND documentWindow = ::GetParent(target->m_hWnd);
  CWnd* mainFrame = CQnMultiTrackView::MainFrame() ? AfxGetMainWnd() : nullptr;
  // The press is held in screen coordinates, so the movement is measured independently of the
  // pane.
  POINT press{x, y};
  ::ClientToScreen(pane, &press);
  enum class Over { kTarget, kNowhere, kNewDocument } over = Over::kTarget;
  bool started = false, snap = false, marked = false;
  int32_t markX = 0;
  POINT last{x, y};
  for (;;) {
    // A target document closed meanwhile leaves the drag; it goes on in the source view.
    if (target != view_ && !::IsWindow(pane)) {
      drag.dropPosition = -1;
      return 1;
    }
    // Losing the capture to another window cancels the drag.
    if (::GetCapture() != pane) {
      if (marked) EraseDropMarks(target, markX);
      drag.dropPosition = -1;
      return 0;
    }
    MSG msg{};
    bool released = false;
    if (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Escape ends the drag and is not dispatched, so no window sees the key.
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        if (marked) EraseDropMarks(target, markX);
        drag.dropPosition = -1;
        return 0;
      }
      if (msg.message == WM_RBUTTONUP) {
        if (marked) EraseDropMarks(target, markX);
        drag.dropPosition = -1;
        return 1;
      }
      // The button release is held back from dispatch too; it ends the loop and is handled below.
      released = msg.message == WM_LBUTTONUP;
      if (!released) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kLoopWaitMs, QS_ALLINPUT);
    }
    if (released && target != view_ && !::IsWindow(pane)) {
      drag.dropPosition = -1;
      return 0;
    }
    if (released) break;
    // Dispatching a message may have destroyed the pane; the tests at the top of the loop then end
    // the pass.
    if (!::IsWindow(pane)) continue;
    POINT screen{};
    ::GetCursorPos(&screen);
    POINT at = screen;
    ::ScreenToClient(pane, &at);
    if (!started) {
      // Only horizontal movement counts. Until it is reached no marks are drawn, and a release is
      // treated as a click.
      if (std::abs(screen.x - press.x) < kDragThreshold) continue;
      started = true;
    }
    at.x += PressPixelOffset(target->Geometry().GetZoom());
    RECT documentRect{};
    ::GetWindowRect(documentWindow, &documentRect);
    const ViewRect area = target->Geometry().GetTrackRowsRect(-1);
    const bool inDocument = ::PtInRect(&documentRect, screen) != FALSE;
    bool scrolled = false;
    if (inDocument && !area.Contains(at.x, at.y)) {
      // Outside the track rows but inside the document window, each turn of the loop scrolls by
      // one line. The origin is compared afterwards, so a resting pointer still gets its marks
      // redrawn when the content moved beneath it.
      const int64_t origin = target->GetScrollOrigin();
      if (at.x < area.left) {
        ::SendMessage(target->m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
        at.x = area.left - 1;
      } else if (at.x >= area.right) {
        ::SendMessage(target->m_hWnd, WM_HSCROLL, SB_LINERIGHT, 0);
        at.x = area.right - 1;
      }
      if (at.y < area.top) ::SendMessage(target->m_hWnd, WM_VSCROLL, SB_LINEUP, 0);
      else if (at.y >= area.bottom) ::SendMessage(target->m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
      scrolled = target->GetScrollOrigin() != origin;
    }
    // Remembered so that coming back into the document redraws the marks even at the point where
    // the pointer left.
    const Over before = over;
    if (inDocument) {
      over = Over::kTarget;
      // A view in a nonzero edit mode accepts no drop. A release here is turned into a cancel
      // after the loop.
      if (target->GetEditMode() != 0) {
        ::SetCursor(ViewCursor("CUR_NODROP"));
        continue;
      }
      ::SetCursor(ViewCursor("CUR_DRAG_CPY"));
    } else {
      if (marked) EraseDropMarks(target, markX);
      marked = false;
      RECT mainRect{};
      if (!mainFrame || !::GetWindowRect(mainFrame->m_hWnd, &mainRect) || !::PtInRect(&mainRect, screen)) {
        over = Over::kNowhere;
        ::SetCursor(ViewCursor("CUR_NODROP"));
        // Outside the main window a release drops nothing.
        drag.dropPosition = -1;
        continue;
      }
      over = Over::kNewDocument;
      // Any non-negative position counts as a drop; a new document receives the audio at its
      // start.
      drag.dropPosition = 0;
      CQnMultiTrackView* other = ViewOfWindow(::WindowFromPoint(screen));
      // Over another document's window the pass ends and RunWaveDrag continues there.
      if (other && other != target) {
        ActivateDocumentWindow(other);
        *next = other;
        return 1;
      }
      ::SetCursor(ViewCursor("CUR_DRAG_NEW"));
      continue;
    }
    // A still pointer: Alt switches the snap; otherwise nothing to do.
    if (at.x == last.x && at.y == last.y && !scrolled && before == Over::kTarget && marked) {
      const bool alt = ::GetKeyState(VK_MENU) < 0;
      if (alt == snap) continue;
      snap = alt;
    }
    last = at;
    const ViewGeometry g = target->Geometry();
    const WaveDropRule rule(view_->Geometry().Channels(), drag.rows, drag.pressedRow);
    drag.targetRow = rule.TargetRow(g.Channels(), g.ChannelRowFromY(at.y, true));
    int64_t q = target->XToSample(at.x);
    if (q < 0) q = target->GetScrollOrigin();
    if (snap) q = target->Ruler().SnapToTick(q);
    // The old marks go first: erasing repaints their column and would cut into new marks lying
    // close by.
    if (marked) EraseDropMarks(target, markX);
    // Stored relative to the scroll origin: sample 48000 with an origin of 40000 is kept as 8000,
    // and ExecuteDrop adds the target's origin back.
    drag.dropPosition = q - target->GetScrollOrigin();
    DrawDropMarks(target);
    markX = DropMarkX(target);
    marked = true;
  }
  if (marked && ::IsWindow(pane)) EraseDropMarks(target, markX);
  if (!started) {
    // A click inside the selection: the cursor goes to the press, on the pressed row alone.
    drag.dropPosition = -1;
    if (WaveEditTool* tool = target->Document() ? target->Document()->GetEditTool() : nullptr) {
      tool->SelectChannelRows(pressRow_, pressRow_, 0);
      tool->SetSelection(pressPosition_, pressPosition_, 0);
      tool->InvalidateChangedArea();
    }
  } else if (over == Over::kTarget && target->GetEditMode() != 0) {
    drag.dropPosition = -1;
  }
  intoNew_ = started && over == Over::kNewDocument;
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  return 0;
}

// Turns the shared drag state into one undoable step; a null target means a new document. Returns
// 1 when the target's edit mode refuses the drop and a failure code when a step fails. The drop
// position is -1 on return in each case.
HRESULT WaveEditPress::ExecuteDrop(CQnMultiTrackView* target) {
  WaveDragState& drag = SharedWaveDrag();
  ViewAppLink* app = GetViewAppLink();
  EditHost* host = app ? app->GetAppHost() : nullptr;
  bool created = false;
  if (target) {
    if (target->GetEditMode() != 0) {
      drag.dropPosition = -1;
      return 1;
    }
    // From here on the position is an absolute sample of the target document.
    drag.dropPosition += target->GetScrollOrigin();
  } else {
    // A new document takes the source's channel mode.
    if (host) host->SetNewSurroundMode(document_->GetChannelMode());
    auto* made = app ? dynamic_cast<CQnMultiTrackDoc*>(app->NewDocument()) : nullptr;
    target = made ? dynamic_cast<CQnMultiTrackView*>(made->GetMultiTrackView()) : nullptr;
    if (!target) {
      drag.dropPosition = -1;
      return E_FAIL;
    }
    drag.targetRow = 0;
    drag.dropPosition = 0;
    created = true;
  }
  CQnMultiTrackDoc* targetDocument = target->Document();
  const ViewGeometry g = target->Geometry();
  const WaveDropRule rule(view_->Geometry().Channels(), drag.rows, drag.pressedRow);
  // A negative track from the rule is raised to the first track.
  const int first = std::max(rule.FirstTargetTrack(g.Channels(), drag.targetRow), 0);
  HRESULT result = S_OK;
  // On a later row of a track the drop fills that row's channels on.
  if (const long mask = DropChannelMask(g.Channels(), drag.targetRow)) {
    vs::com::ComPtr<ITrack> track;
    const int t = g.TrackFromChannelRow(drag.targetRow, false);
    IMultiTrack* multiTrack = targetDocument->GetMultiTrack();
    result = multiTrack ? multiTrack->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) : E_POINTER;
    // The mask is set before the command runs, and a failure here keeps the drop from running at
    // all.
    if (result >= 0) result = track->SetInsertChannelMask(static_cast<LONG>(mask));
  }
  IEditHistory* history = targetDocument->GetHistory();
  // Checked before Execute, so the document is not changed when there is no history to hold the
  // undo step.
  if (result >= 0 && !history) result = E_POINTER;
  if (result >= 0) {
    const std::string caption = host ? host->LoadText(kStringGenerate) : std::string("Generate");
    vs::com::ComPtr<IEditCommand> command;
    command.Attach(new DropCommand(caption.c_str(), document_, targetDocument, first, drag.dropPosition));
    result = command->Execute();
    if (result >= 0) {
      result = history->Push(command.Get(), 1);
      // A command the history did not accept is rolled back, otherwise the edit would remain with
      // no way to undo it.
      if (result < 0) command->Undo();
    }
  }
  if (result >= 0) {
    if (created) {
      ::SendMessage(target->m_hWnd, WM_COMMAND, kCommandFitToWindow, 0);
      history->SetKeepModified(1);
    }
    targetDocument->SetModifiedFlag(TRUE);
    targetDocument->RebuildMixer();
  }
  // Runs after a failed drop as well, so the view matches whatever state the document is left in.
  targetDocument->RefreshAfterEdit(kCommandRefreshAfterDrop);
  drag.dropPosition = -1;
  return result;
}
