/*
 * Paints the header rows beside the tracks and turns mouse input on them into document changes.
 * Painting and mouse input share one path: the host maps a y to a track, GetRowRect and
 * GetElementLayout place the table's elements, and HitTest walks that layout to find a code. A
 * press stores code, row and capture flags, mouse moves keep the pressed look current, and the
 * release hands the code to Act. Renaming goes through a command on the edit history. The host
 * must be attached first, since the handlers do little or nothing without it.
 */
#include "editor/view/track_header_pane.h"

#include <cstdio>
#include <new>

#include "editor/document/property_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/track_label_dialog.h"
#include "kernel/modules.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(TrackHeaderPane, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
END_MESSAGE_MAP()

namespace {

// Must equal the y of the lower buttons in kHeaderElements, because LayoutHeaderElements
// recognises them by comparing with this value.
constexpr int kLowButtonsY = 42;
// One tool id is enough, as OnMouseMove removes the old tool before it adds the next.
constexpr int kTipId = 1;

// The font stays owned by the shared table, so callers select it and never delete it.
HFONT SkinFont(int n) {
  CFont* font = GetStaticGdiObject(n);
  return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
}

// Returns a copy, so a caller may pass c_str() of the result within the same expression but must
// not keep that pointer.
std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// LineTo leaves out the end point, so callers pass one past the last pixel they want drawn.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The range runs from -7 (stretch) to -2 (mute). Number (-1) and name (-8) fall outside it, as do
// 0, kHeaderNone and kHeaderRefused, and mix (-9) has to be named separately. A new button code
// outside the range needs its own test here.
bool IsButton(int code) { return code == kHeaderMix || (code >= kHeaderStretch && code <= kHeaderMute); }

MainFrameLink* Frame() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetMainFrame() : nullptr;
}

}  // namespace

int HeaderElementIndex(int code) {
  for (int i = 0; i < kHeaderElementCount; ++i) {
    if (kHeaderElements[static_cast<size_t>(i)].code == code) return i;
  }
  return -1;
}

std::array<POINT, kHeaderElementCount> LayoutHeaderElements(int rowHeight, const std::array<int, kHeaderElementCount>& heights) {
  std::array<POINT, kHeaderElementCount> out{};
  for (int i = 0; i < kHeaderElementCount; ++i) {
    const HeaderElement& e = kHeaderElements[static_cast<size_t>(i)];
    out[static_cast<size_t>(i)] = e.position;
    // The comparison includes equality: an image 16 high ends at 42 + 16 = 58, so it is hidden in
    // a row of 58 and shown in a row of 59. HitTest and DrawRow both skip a negative y, so a
    // hidden button can be neither seen nor pressed.
    if (e.position.y == kLowButtonsY && kLowButtonsY + heights[static_cast<size_t>(i)] >= rowHeight)
      out[static_cast<size_t>(i)].y = -1;
  }
  return out;
}

// The cell is a sum of state weights. For mute, solo and record, pressed adds 2 and the set state
// adds 4, so a muted track with the button held shows cell 6. Cell 1 is the look for a button that
// has nothing to act on, and for record, info, split and mix it overrides the pressed look.
// Stretch has its own weights, 1 for pressed and 2 for stretched, giving cells 0 to 3.
int HeaderCell(int code, const HeaderTrackState& s, bool pressed) {
  switch (code) {
    case kHeaderMute: return (pressed ? 2 : 0) + (s.muted ? 4 : 0);
    case kHeaderSolo: return (pressed ? 2 : 0) + (s.soloed ? 4 : 0) + (s.trackCount < 2 ? 1 : 0);
    case kHeaderRecord: return s.channels > 2 ? 1 : (pressed ? 2 : 0) + (s.armed ? 4 : 0);
    case kHeaderInfo: return s.busy ? 1 : (pressed || s.infoOpen) ? 2 : 0;
    case kHeaderSplit: return s.busy || s.length <= 0 || s.channels < 2 ? 1 : pressed ? 2 : 0;
    case kHeaderMix: return s.busy || s.length <= 0 ? 1 : pressed ? 2 : 0;
    case kHeaderStretch: return (pressed ? 1 : 0) + (s.stretched ? 2 : 0);
    default: return 0;
  }
}

std::string CutTrackName(const std::string& name) {
  if (name.size() <= 255) return name;
  // name[n] is the first byte dropped. If a two-byte character sits at bytes 254 and 255,
  // name[255] is a continuation byte, n steps back to 254 and the whole character goes. Text made
  // only of continuation bytes ends up empty.
  size_t n = 255;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

void TrackHeaderPane::Attach(PaneHost* host) {
  // FromHandlePermanent finds only windows that already have a lasting CWnd object, and the cast
  // gives null when that object is not a PaneHost. In both cases host_ stays null and the handlers
  // check for it.
  host_ = host ? host : dynamic_cast<PaneHost*>(CWnd::FromHandlePermanent(parent_ ? parent_ : ::GetParent(m_hWnd)));
  // The tips window is made once, so a second Attach can change the host without creating another.
  if (!tips_ && m_hWnd) SetTips(CreateTipsWindow(m_hWnd, 0, 0));
  if (tips_) tips_->Enable(TRUE);
}

CQnMultiTrackDoc* TrackHeaderPane::Document() const { return host_ ? host_->GetDocument() : nullptr; }

int TrackHeaderPane::TrackCount() const {
  CQnMultiTrackDoc* document = Document();
  return document ? static_cast<int>(document->GetTrackCount()) : 0;
}

RECT TrackHeaderPane::GetRowRect(int track) {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  const RECT rows = host_ ? host_->GetTrackRowsRect(track) : RECT{};
  // The bottom is one less than that of the track's rows, which leaves the last pixel line for the
  // separator. Rows from 0 to 100 give a bottom of 99, and DrawRow puts the separator at y = 99.
  // Without a host the result is empty, with its bottom at -1.
  return RECT{0, rows.top, client.right, rows.bottom - 1};
}

std::array<POINT, kHeaderElementCount> TrackHeaderPane::GetElementLayout(int track) {
  std::array<int, kHeaderElementCount> heights{};
  for (int i = 0; i < kHeaderElementCount; ++i)
    heights[static_cast<size_t>(i)] = GetSkinImageSize(kHeaderElements[static_cast<size_t>(i)].image).cy;
  const RECT row = GetRowRect(track);
  return LayoutHeaderElements(row.bottom - row.top, heights);
}

int TrackHeaderPane::HitTest(POINT point, int track, RECT* rect) {
  if (track < 0 || !host_ || host_->IsBusy()) return 0;
  const RECT row = GetRowRect(track);
  const auto layout = GetElementLayout(track);
  // Table order decides overlaps: the first element whose rectangle holds the point wins.
  for (int i = 0; i < kHeaderElementCount; ++i) {
    const HeaderElement& e = kHeaderElements[static_cast<size_t>(i)];
    const POINT at = layout[static_cast<size_t>(i)];
    if (at.y < 0) continue;
    const SIZE size = GetSkinImageSize(e.image);
    // An image holds its cells side by side, so its width is divided by hitCells to get the width
    // of the sensitive area.
    RECT r{row.left + at.x, row.top + at.y, row.left + at.x + size.cx / e.hitCells, row.top + at.y + size.cy};
    if (PtInRect(&r, point)) {
      if (rect) *rect = r;
      return e.code;
    }
  }
  return kHeaderNone;
}

// Judges only whether the element can act; HitTest has already found which one it is. Codes
// without a case, including 0 and kHeaderNone, pass through unchanged, so callers still have to
// test for a button or the name.
int TrackHeaderPane::CheckElement(int code, int track) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return kHeaderRefused;
  switch (code) {
    case kHeaderMix:
    case kHeaderSplit: {
      int64_t start = 0, end = 0;
      document->GetTrackSpan(track, &start, &end);
      // A track whose span is empty, such as 0 to 0, has nothing to split or mix.
      return end - start > 0 ? code : kHeaderRefused;
    }
    case kHeaderRecord:
      return document->CanStartTransport() && document->GetTrackChannels(track) <= 2 ? code : kHeaderRefused;
    case kHeaderSolo:
      return document->CanSolo() ? code : kHeaderRefused;
    default:
      return code;
  }
}

// Gathers everything HeaderCell needs in one go, so that function can work without a document.
// With no document the defaults of HeaderTrackState are returned.
HeaderTrackState TrackHeaderPane::StateOf(int track) {
  HeaderTrackState s;
  CQnMultiTrackDoc* document = Document();
  if (!document) return s;
  s.muted = document->GetTrackFlag(track, kTrackMute) != 0;
  s.soloed = document->GetTrackFlag(track, kTrackSolo) != 0;
  s.armed = document->GetTrackFlag(track, kTrackRecordEnabled) != 0;
  s.stretched = document->GetTrackFlag(track, kTrackEditorBit) != 0;
  s.channels = document->GetTrackChannels(track);
  int64_t start = 0, end = 0;
  document->GetTrackSpan(track, &start, &end);
  s.length = end - start;
  s.busy = document->IsBusy() != 0;
  s.trackCount = static_cast<int>(document->GetTrackCount());
  s.infoOpen = infoRow_ == track;
  return s;
}

void TrackHeaderPane::OnPaint() {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  OffscreenDC offscreen;
  // An empty client area gets no off-screen bitmap, and the painting is skipped. EndPaint still
  // runs, which is needed to validate the window.
  HDC dc = client.right > 0 && client.bottom > 0 ? offscreen.Create(target, client) : nullptr;
  if (dc) {
    // Between and below the tracks' rows the pane shows the empty colour.
    Fill(dc, client, GetSkinColor(17));
    const int count = TrackCount();
    if (host_ && count > 0) {
      // A negative answer means no track at the top edge, and drawing then starts with track 0.
      const int first = host_->TrackFromY(0, FALSE) < 0 ? 0 : host_->TrackFromY(0, FALSE);
      for (int t = std::max(first, 0); t < count; ++t) {
        const RECT row = GetRowRect(t);
        if (row.bottom < paint.rcPaint.top) continue;
        // Rows follow each other downwards, so the first one below the update rectangle ends the
        // loop.
        if (row.top > paint.rcPaint.bottom) break;
        DrawRow(dc, t);
      }
    }
    Line(dc, 0, client.bottom - 1, client.right, client.bottom - 1, GetSkinColor(11));
    // The whole client is copied although only the rows meeting the update rectangle were drawn.
    // The device context from BeginPaint clips to the update region, so the undrawn rows never
    // reach the screen.
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  }
  EndPaint(m_hWnd, &paint);
}

void TrackHeaderPane::DrawRow(HDC dc, int track) {
  CQnMultiTrackDoc* document = Document();
  if (!document || track < 0 || track >= TrackCount()) return;
  const RECT row = GetRowRect(track);
  if (row.bottom <= row.top) return;
  // One line more than the row, so that the separator at row.bottom is not clipped away. Selecting
  // a clip region copies it, which is why the handle can be deleted at the end.
  HRGN clip = CreateRectRgn(row.left, row.top, row.right, row.bottom + 1);
  SelectClipRgn(dc, clip);
  DrawSkinImageTiled(dc, 23, row.left, row.top, row.right, row.bottom + 1);
  DrawSkinImagePart(dc, 11, row.left, row.top, row.right, row.bottom + 1, 0, 0);

  const auto layout = GetElementLayout(track);
  const HeaderTrackState state = StateOf(track);
  // While the host is busy the buttons are left out, in step with HitTest, which finds no element
  // then. Number and name are still drawn.
  if (!host_->IsBusy()) {
    for (int i = 0; i < kHeaderElementCount; ++i) {
      const HeaderElement& e = kHeaderElements[static_cast<size_t>(i)];
      const POINT at = layout[static_cast<size_t>(i)];
      if (!IsButton(e.code) || at.y < 0) continue;
      const SIZE size = GetSkinImageSize(e.image);
      // The cell count must cover what HeaderCell can return: up to 7 for mute, solo and record,
      // and up to 3 for the others.
      const int cells = e.code == kHeaderMute || e.code == kHeaderSolo || e.code == kHeaderRecord ? 8 : 4;
      const int width = size.cx / cells;
      const bool pressed = (captureFlags_ & 2) && pressedCode_ == e.code;
      const int cell = HeaderCell(e.code, state, pressed);
      DrawSkinImagePart(dc, e.image, row.left + at.x, row.top + at.y, row.left + at.x + width, row.top + at.y + size.cy,
                        cell * width, 0);
    }
  }

  SetBkMode(dc, TRANSPARENT);
  WaveEditTool* tool = document->GetEditTool();
  const bool selected = tool && tool->IsTrackSelected(track);
  const int number = HeaderElementIndex(kHeaderNumber), name = HeaderElementIndex(kHeaderName);
  if (layout[static_cast<size_t>(number)].y >= 0) {
    const SIZE size = GetSkinImageSize(12);
    const POINT at = layout[static_cast<size_t>(number)];
    RECT box{row.left + at.x, row.top + at.y, row.left + at.x + size.cx, row.top + at.y + size.cy};
    char text[16];
    std::snprintf(text, sizeof(text), "%d", track + 1);
    HGDIOBJ old = SelectObject(dc, SkinFont(4));
    SetTextColor(dc, GetSkinColor(selected ? 40 : 41));
    DrawText(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
  }
  if (layout[static_cast<size_t>(name)].y >= 0) {
    const SIZE size = GetSkinImageSize(13);
    const POINT at = layout[static_cast<size_t>(name)];
    RECT box{row.left + at.x, row.top + at.y, row.left + at.x + size.cx, row.top + at.y + size.cy};
    MarkerRecord label{};
    document->Markers().GetTrackLabel(track, &label);
    // Room for the ellipsis the drawing may write into the copy.
    std::string copy(label.name, strnlen(label.name, sizeof(label.name)));
    copy.reserve(copy.size() + 260);
    HGDIOBJ old = SelectObject(dc, SkinFont(0));
    SetTextColor(dc, GetSkinColor(selected ? 43 : 44));
    // DT_NOPREFIX keeps an ampersand in a name from being taken as an underline mark.
    DrawText(dc, copy.c_str(), -1, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
  }
  Line(dc, row.right - 1, row.top, row.right - 1, row.bottom + 1, GetSkinColor(11));
  Line(dc, row.left, row.bottom, row.right, row.bottom, GetSkinColor(11));
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

void TrackHeaderPane::RepaintRow(int track) {
  if (!m_hWnd || track < 0) return;
  RECT row = GetRowRect(track);
  // Adds back the separator line that GetRowRect leaves out.
  row.bottom += 1;
  ::InvalidateRect(m_hWnd, &row, FALSE);
}

// OnPaint covers the whole client from its off-screen copy, so erasing first would only cause
// flicker.
BOOL TrackHeaderPane::OnEraseBkgnd(CDC*) { return TRUE; }

// Sorts a press into three cases. A button takes the capture and waits for the release, the name
// is only remembered for a possible double click, and everything else goes to the host as a press
// on the track. A refused element ends the handling, so it does not select the track either.
void TrackHeaderPane::OnLButtonDown(UINT flags, CPoint point) {
  if (!host_) return;
  const int track = host_->TrackFromY(point.y, TRUE);
  if (track < 0 || track >= TrackCount() || host_->IsBusy()) return;
  pressedCode_ = 0;
  const int code = CheckElement(HitTest(POINT{point.x, point.y}, track, nullptr), track);
  if (code == kHeaderRefused) return;
  if (IsButton(code)) {
    SetCapture();
    pressedCode_ = code;
    pressedRow_ = track;
    // Bit 1 says a button press is in progress and bit 2 that the pointer is over the pressed
    // button. A press starts with both set, hence 3.
    captureFlags_ = 3;
    RepaintRow(track);
    return;
  }
  if (code == kHeaderName) {
    pressedCode_ = code;
    pressedRow_ = track;
    return;
  }
  CQnMultiTrackDoc* document = Document();
  if (document && document->CanEditNow()) {
    host_->UpdateCursor(FALSE);
    host_->SetEditCursor(-1);
    host_->OnTrackLButtonDown(point.x, point.y);
    host_->UpdateCursor(TRUE);
    OwnerDrawWnd::OnLButtonDown(flags, point);
  }
}

void TrackHeaderPane::OnLButtonUp(UINT flags, CPoint point) {
  // Without bit 1 no button press is pending, so the release leaves pressedCode_ and pressedRow_
  // alone. OnLButtonDblClk depends on that after a press on the name.
  if (!host_ || !(captureFlags_ & 1) || host_->IsBusy()) {
    if (!(captureFlags_ & 1) && host_ && host_->IsTransportIdle()) Default();
    return;
  }
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  captureFlags_ = 0;
  const int track = host_->TrackFromY(point.y, TRUE);
  const int code = track >= 0 ? CheckElement(HitTest(POINT{point.x, point.y}, track, nullptr), track) : kHeaderRefused;
  const int row = pressedRow_;
  // The button acts only if the release meets the same code in the same row as the press, and the
  // element is still allowed to act.
  if (IsButton(code) && track == pressedRow_ && code == pressedCode_ && track < TrackCount()) Act(code, track, flags);
  RepaintRow(row);
  // The count is asked again because Act may have changed the document.
  if (row >= 0 && row < TrackCount()) host_->PaintBuffered(host_->GetTrackRowsRect(row));
  pressedRow_ = -1;
}

void TrackHeaderPane::Act(int code, int track, UINT flags) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  switch (code) {
    case kHeaderMute: {
      // The new state comes from the clicked track even with Shift, where -1 is passed in place of
      // the track. Shift-clicking an unmuted track thus sends -1 with 1.
      const LONG on = document->GetTrackFlag(track, kTrackMute) ? 0 : 1;
      document->SetTrackMute((flags & MK_SHIFT) ? -1 : track, on);
      break;
    }
    case kHeaderSolo:
      document->SetTrackSolo(track, document->GetTrackFlag(track, kTrackSolo) ? 0 : 1);
      break;
    case kHeaderRecord:
      document->SetTrackRecordArm(track, document->GetTrackFlag(track, kTrackRecordEnabled) ? 0 : 1);
      break;
    case kHeaderInfo:
      if (!document->IsBusy()) {
        // Set only while the dialog call runs. StateOf compares it with the row, so a repaint
        // meanwhile shows the information button in cell 2; the repaint after Act returns shows it
        // normal again.
        infoRow_ = track;
        RepaintRow(track);
        host_->RunTrackPropertiesDialog(track);
        infoRow_ = -1;
      }
      break;
    case kHeaderSplit:
      document->SplitTrack(track);
      break;
    case kHeaderStretch:
      document->SetTrackFlag(track, kTrackEditorBit, document->GetTrackFlag(track, kTrackEditorBit) ? 0 : 1);
      if (MainFrameLink* frame = Frame()) frame->MixerRefresh();
      host_->UpdateVertScrollBar();
      break;
    case kHeaderMix:
      document->BounceTrack(track);
      break;
    default:
      break;
  }
}

// The name goes in as the dialog's first text and comes out changed only after OK. Being virtual,
// the question can be answered without the dialog.
bool TrackHeaderPane::AskTrackName(std::string& name) {
  TrackLabelDialog dialog;
  dialog.SetText(name);
  if (dialog.DoModal() != IDOK) return false;
  name = dialog.GetText();
  return true;
}

bool TrackHeaderPane::RenameTrack(int track, const std::string& name) {
  if (track >= TrackCount()) return false;
  return RenameDocumentTrack(Document(), track, name);
}

// Edits the label in the command's new state rather than in the document, then runs the command
// and puts it on the history.
bool RenameDocumentTrack(CQnMultiTrackDoc* document, int track, const std::string& name) {
  if (!document || track < 0 || track >= document->GetTrackCount()) return false;
  vs::com::ComPtr<IEditCommand> command;
  auto* change = new (std::nothrow) ChangePropertyCommand(Text(kStringProperties).c_str(), document);
  if (!change) return false;
  // The pointer owns the command from here on, so the early returns below need no cleanup.
  command.Attach(change);
  auto& tracks = change->NewState().tracks;
  if (tracks.empty() || track >= static_cast<int>(tracks.size())) return false;
  MarkerRecord& label = tracks[static_cast<size_t>(track)].entry.label;
  const std::string cut = CutTrackName(name);
  // Clearing the whole array first ends the new name with zeros and leaves no tail of a longer old
  // one.
  std::memset(label.name, 0, sizeof(label.name));
  std::memcpy(label.name, cut.data(), cut.size());
  IEditHistory* history = document->GetHistory();
  if (command->Execute() < 0 || !history || history->Push(command.Get(), 1) < 0) return false;
  // Reached only when the command has run and the history has accepted it.
  document->SetModifiedFlag(TRUE);
  return true;
}

void TrackHeaderPane::OnLButtonDblClk(UINT flags, CPoint point) {
  // Windows sends the first press and release before the double click, so both fields still
  // describe that press. A row below TrackCount() also implies a document, since the count is 0
  // without one.
  if (pressedCode_ == kHeaderName && host_ && pressedRow_ >= 0 && pressedRow_ < TrackCount()) {
    const int track = pressedRow_;
    CQnMultiTrackDoc* document = Document();
    MarkerRecord label{};
    document->Markers().GetTrackLabel(track, &label);
    const std::string old(label.name, strnlen(label.name, sizeof(label.name)));
    std::string name = old;
    // Cancelling or leaving the name as it was adds no step to the history.
    if (AskTrackName(name) && name != old) {
      RenameTrack(track, name);
      if (MainFrameLink* frame = Frame()) frame->MixerRefresh();
      RepaintRow(track);
    }
  }
  OwnerDrawWnd::OnLButtonDblClk(flags, point);
}

void TrackHeaderPane::OnMouseMove(UINT, CPoint point) {
  if (!host_) return;
  const int track = host_->TrackFromY(point.y, TRUE);
  host_->ShowTrackLabelTip(track);
  RECT rect{};
  const int element = track >= 0 && track < TrackCount() ? HitTest(POINT{point.x, point.y}, track, &rect) : 0;
  if (tips_ && element != lastTip_) {
    // The limit of 8 ends the loop even if a tip goes on reporting that it is shown.
    for (int i = 0; i < 8 && tips_->IsShown(); ++i) tips_->Cancel();
    tips_->RemoveTool(kTipId);
    // Both 0 and kHeaderNone give -1 here, so off the elements the old tool is removed and none is
    // added.
    const int index = HeaderElementIndex(element);
    if (index >= 0 && kHeaderElements[static_cast<size_t>(index)].tip)
      tips_->AddTool(Text(kHeaderElements[static_cast<size_t>(index)].tip).c_str(), rect, kTipId);
    lastTip_ = element;
  }
  if (captureFlags_ & 1) {
    const int code = track >= 0 ? CheckElement(element, track) : kHeaderRefused;
    const bool over = track == pressedRow_ && code == pressedCode_;
    // Repaints only when the pointer crosses the edge of the pressed button. The two sides differ
    // at this point, so flipping bit 2 brings the flag in line with the pointer.
    if (over != ((captureFlags_ & 2) != 0)) {
      captureFlags_ ^= 2;
      RepaintRow(pressedRow_);
    }
  }
}

BOOL TrackHeaderPane::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  CQnMultiTrackDoc* document = Document();
  if (hitTest == HTCLIENT && host_ && document && document->CanEditNow()) {
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    const int track = host_->TrackFromY(p.y, TRUE);
    const int element = track >= 0 && track < TrackCount() ? HitTest(p, track, nullptr) : 0;
    const char* name = element == kHeaderNumber ? "CUR_FINGER_U" : element == kHeaderNone ? "CUR_HAND" : nullptr;
    if (name) {
      if (HCURSOR cursor = LoadCursor(AfxGetInstanceHandle() ? AfxGetInstanceHandle() : GetModuleHandle(nullptr), name)) {
        ::SetCursor(cursor);
        // TRUE tells Windows that the cursor is set; otherwise default handling could replace it.
        // If the named cursor cannot be loaded, the arrow below is used.
        return TRUE;
      }
    }
    ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return TRUE;
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

// Ends a pending press without acting: with the flags cleared, a later release no longer reaches
// Act.
LRESULT TrackHeaderPane::OnCancelMode(WPARAM, LPARAM) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  captureFlags_ = 0;
  Invalidate();
  return 0;
}
