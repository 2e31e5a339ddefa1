/*
 * Runs the mouse gesture that adds or moves a point on a track's volume or pan envelope. The click
 * handler loads the envelope into a model, inserts a point in the document if the press hit a
 * segment, then hands the model to a modal loop. The loop itself moves the point only in the
 * model; after the release the handler turns the outcome into a command, joins it with the
 * insertion in one transaction and pushes that to the history. When the gesture is cancelled or a
 * step fails, the transaction takes back what has already run.
 */
#include "editor/view/envelope_drag.h"

#include <cstdio>

#include "editor/document/document_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/control_edit_session.h"
#include "editor/view/envelope_drawing.h"
#include "editor/view/multitrack_view.h"
#include "ui/controls.h"
#include "ui/cursors.h"
#include "user/messages.h"

namespace {

// The loop wakes at least this often without input, so a lost capture is noticed even when no
// message arrives.
inline constexpr DWORD kDragWaitMs = 20;

// Attach takes over the caller's reference without adding one, so a command fresh from new belongs
// to the returned pointer.
vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

void DrawSegments(HDC dc, const std::vector<StrokeLine>& lines) {
  for (const StrokeLine& line : lines) {
    MoveToEx(dc, line.x1, line.y1, nullptr);
    LineTo(dc, line.x2, line.y2);
  }
}

// The small window that shows the dragged value as a whole percent.
class ValueWindow {
 public:
  ~ValueWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  void Show(HWND pane, int32_t trackTop, int percent) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", percent);
    // The window is made on the first move, so a press without movement shows none. Later calls
    // change only the text, and the window stays where it was first put.
    if (!hwnd_) {
      POINT at{0, trackTop};
      ::ClientToScreen(pane, &at);
      // With the pane's left edge at screen x 300 the window spans 250 to 290, just left of the
      // pane and clear of the lines drawn in it.
      hwnd_ = CreateWindowEx(0, "STATIC", text, WS_POPUP | WS_BORDER | WS_VISIBLE | SS_CENTER, at.x - 50, at.y, 40, 18,
                             pane, nullptr, nullptr, nullptr);
      return;
    }
    SetWindowText(hwnd_, text);
  }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace

int DragEnvelopePoint(HWND pane, EnvelopeCurve& curve, int32_t x, int32_t y, COLORREF colour) {
  // Nothing has been acquired yet, so this return needs no cleanup.
  if (!curve.StartDrag(x, y)) return 0;
  SetCapture(pane);
  HDC dc = ::GetDC(pane);
  // R2_NOT inverts the pixels already on the screen. Drawing the same segments a second time
  // restores them, so no background has to be saved.
  const int oldRop = SetROP2(dc, R2_NOT);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  ValueWindow value;
  bool drawn = false, cancelled = false;
  for (;;) {
    MSG msg{};
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      if (msg.message == WM_LBUTTONUP) break;
      // Other messages still reach their windows, so painting goes on during the drag. Esc and the
      // button's release are used up by the loop.
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kDragWaitMs, QS_ALLINPUT);
    }
    // The capture taken away cancels the drag as Esc does.
    if (::GetCapture() != pane) {
      cancelled = true;
      break;
    }
    POINT at{};
    GetCursorPos(&at);
    ::ScreenToClient(pane, &at);
    // The segments must be read before DragTo moves the point, because exactly these lines have to
    // be inverted again to vanish.
    const std::vector<StrokeLine> before = curve.DragSegments();
    if (!curve.DragTo(at.x, at.y)) continue;
    // On the first move nothing has been drawn yet, and an erasing pass would itself leave lines
    // behind.
    if (drawn) DrawSegments(dc, before);
    DrawSegments(dc, curve.DragSegments());
    drawn = true;
    value.Show(pane, curve.RowsRect().top, curve.Drag().percent);
  }
  if (cancelled) {
    // The last lines are erased while the model still holds the dragged state that they were drawn
    // from.
    if (drawn) DrawSegments(dc, curve.DragSegments());
    curve.CancelDrag();
  }
  // GDI does not delete a pen while it is selected in a device context, so the old one goes back
  // first.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SetROP2(dc, oldRop);
  ::ReleaseDC(pane, dc);
  // If another window has taken the capture, it must keep it.
  if (::GetCapture() == pane) ReleaseCapture();
  const RECT repaint = ToRect(curve.GetDragRect(curve.Drag().position));
  ::InvalidateRect(pane, &repaint, FALSE);
  return cancelled ? 0 : 1;
}

bool EnvelopeClickHandler(CQnMultiTrackView* view, int code, int32_t x, int32_t y) {
  if (!view || code > kHitVolumeSegment || code < kHitFrontRearPoint) return false;
  const DocumentViewSource& source = view->Source();
  if (!source.Option(kOptionVolumeEnvelope) && !source.Option(kOptionPanLeftRight) && !source.Option(kOptionPanFrontRear)) {
    return false;
  }
  CQnMultiTrackDoc* document = view->Document();
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  if (!history) return false;
  const int type = code <= kHitFrontRearSegment ? kEnvelopePanFrontRear
                   : code <= kHitPanSegment     ? kEnvelopePanLeftRight
                                                : kEnvelopeVolume;
  // Segment codes are even and point codes odd: -12 % 2 is 0, a segment, while -17 % 2 is -1, a
  // point.
  const bool segment = (code % 2) == 0;
  const ViewGeometry g = view->Geometry();
  const int track = g.TrackFromY(y, true);
  if (track < 0) return true;
  EnvelopeEditorModel envelope(g, track, type);
  const SampleSpan data = source.TrackData(track);
  envelope.LoadFromTrack(data.start, data.end);
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  const std::string caption = host ? host->LoadText(kStringEnvelope) : std::string("Envelope");
  auto transaction = Held(new TransactionCommand(caption.c_str()));
  auto* group = static_cast<TransactionCommand*>(transaction.Get());
  auto fail = [&](HRESULT result) {
    // What ran of the gesture is taken back, so the envelope is as it was before the press.
    group->Undo();
    if (host) host->ReportError(result, MB_ICONWARNING);
    view->Pane().Invalidate(FALSE);
    return true;
  };
  int64_t inserted = -1;
  HWND pane = view->Pane().m_hWnd;
  if (segment) {
    // A press left of the data is moved to its first sample; one past its end inserts nothing but
    // still counts as handled.
    const int64_t p = std::max<int64_t>(g.XToSample(x), data.start);
    if (p > data.end) return true;
    const float value = static_cast<float>(envelope.PercentFromY(y) * 0.01);
    // The model gets the point too, so that the drag loop finds it under the same x and y.
    envelope.SetPoint(p, value);
    // Front/rear pan goes to the command with its sign turned: 0.25 in the model is passed as
    // -0.25. The other types pass unchanged.
    auto insert = Held(new InsertEnvelopePointCommand(caption.c_str(), document, track, type, p,
                                                      type == kEnvelopePanFrontRear ? -value : value));
    const HRESULT result = insert->Execute();
    if (result < 0) return fail(result);
    // A command joins the group only after it has run, so Undo in the fail path covers just the
    // steps that succeeded.
    group->Add(insert.Get());
    inserted = p;
    // The new point is painted at once, so the drag's inverted lines go over a picture that
    // already shows it.
    view->Pane().PaintBuffered(ToRect(g.GetTrackRowsRect(track)));
    SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
  }
  if (!DragEnvelopePoint(pane, envelope, x, y, ViewColour(EnvelopeColour(g, type)))) {
    // Cancelled: a point the press inserted goes again and nothing enters the history.
    if (inserted >= 0) group->Undo();
    view->Pane().Invalidate(FALSE);
    return true;
  }
  const EnvelopeDragResult moved = envelope.FinishDrag();
  vs::com::ComPtr<IEditCommand> step;
  if (moved.kind == EnvelopeDragResult::kMove) {
    step = Held(new MoveEnvelopePointCommand(caption.c_str(), document, track, type, moved.from, moved.to, moved.value));
  } else if (moved.kind == EnvelopeDragResult::kInsert) {
    step = Held(new InsertEnvelopePointCommand(caption.c_str(), document, track, type, moved.to, moved.value));
  }
  if (step) {
    const HRESULT result = step->Execute();
    if (result < 0) return fail(result);
    group->Add(step.Get());
  }
  // A segment press followed by a move counts 2 and becomes one undo step. A press on a point that
  // ends without a change counts 0, and the history and the modified flag stay untouched.
  LONG count = 0;
  group->GetCount(&count);
  if (count > 0) {
    const HRESULT result = history->Push(transaction.Get(), 1);
    // Without a history entry the edit could not be undone by the user, so it is taken back here.
    if (result < 0) return fail(result);
    document->SetModifiedFlag(TRUE);
  }
  view->Pane().Invalidate(FALSE);
  return true;
}
