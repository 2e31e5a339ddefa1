/*
 * Paints a column of per-track scales and, on request, prints one sample value over a channel row.
 * A unit word and the document's bit depth become a scale; the width of that scale's sample text
 * sets the readout box and the point where the two background colours meet. Track geometry,
 * positions and sample values come from the host on each call, so without a host there are no rows
 * and mouse presses do nothing. The painting code and the readout share one row-drawing routine,
 * so the readout can restore its background without a repaint. Presses are passed on to the host
 * when the document can be edited.
 */
#include "editor/view/track_scale_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/view_inputs.h"
#include "kernel/modules.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(TrackScalePane, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

namespace {

HFONT SkinFont(int n) {
  CFont* font = GetStaticGdiObject(n);
  return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
}

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  // Empty and reversed rectangles are dropped here, so OnPaint may pass an update top that lies
  // below the last track's bottom.
  if (right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Label(HDC dc, const char* text, RECT box, UINT format, COLORREF color) {
  SetTextColor(dc, color);
  DrawText(dc, text, -1, &box, format | DT_SINGLELINE | DT_NOPREFIX);
}

int TextWidth(HDC dc, const char* text) {
  SIZE size{};
  GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
  return size.cx;
}

}  // namespace

ReadoutScale MakeReadoutScale(UINT unitWord, int documentBits, bool signedDisplay) {
  ReadoutScale s;
  // A word with two of the mode bits set, such as 0x300, equals none of the four modes and falls
  // back to percent, just as a word with none does.
  s.mode = unitWord & 0xF00;
  if (s.mode != kReadoutPercent && s.mode != kReadoutDecimal && s.mode != kReadoutHex && s.mode != kReadoutDecibel)
    s.mode = kReadoutPercent;
  // Depths outside 1 to 31 take the 16-bit range, which also keeps the shifts below in bounds.
  s.bits = documentBits > 0 && documentBits <= 31 ? documentBits : 16;
  if (documentBits == 32) {
    if (s.mode == kReadoutDecimal || s.mode == kReadoutHex) s.mode = kReadoutPercent;
    s.bits = 16;
  }
  // The shifts are done in 64 bits and narrowed afterwards. At 24 bits this gives half 8388608 and
  // full 16777215; at 31 bits, the largest depth let through, full is 2147483647 and just fits a
  // LONG.
  s.half = static_cast<LONG>(int64_t{1} << (s.bits - 1));
  s.full = static_cast<LONG>((int64_t{1} << s.bits) - 1);
  s.signedDisplay = signedDisplay;
  return s;
}

std::string FormatReadout(const ReadoutScale& s, int64_t value, const std::string& minusInfinity) {
  // Samples beyond the range (floats past full scale) read as its ends, so the text fits its width.
  const int64_t v = std::clamp<int64_t>(value, -int64_t{s.half}, int64_t{s.full} - s.half);
  char text[64];
  switch (s.mode) {
    case kReadoutDecimal:
      // The offset display adds half the range, so at 16 bits -32768 reads 0, 0 reads 32768 and
      // 32767 reads 65535.
      std::snprintf(text, sizeof(text), "%lld ", static_cast<long long>(s.signedDisplay ? v : v + s.half));
      return text;
    case kReadoutHex: {
      // Two digits for each whole byte: 4 at 16 bits, 6 at 24 bits.
      const int n = s.bits / 8 * 2;
      const uint64_t shown = static_cast<uint64_t>(s.signedDisplay ? v : v + s.half);
      std::snprintf(text, sizeof(text), "%0*llX ", n, static_cast<unsigned long long>(shown));
      const std::string all = text;
      // A negative value was widened to 64 bits and prints as sixteen digits. Only the last n
      // digits and the trailing space are kept, so -1 at 16 bits becomes "FFFF ".
      return all.size() > static_cast<size_t>(n) + 1 ? all.substr(all.size() - static_cast<size_t>(n) - 1) : all;
    }
    case kReadoutDecibel: {
      // Full scale either way reads 0 dB; silence reads minus infinity.
      const double r = v >= 0 ? static_cast<double>(v) / (s.full - s.half) : static_cast<double>(v) / s.half;
      // Zero must leave before the logarithm, which has no finite value for it.
      if (r == 0) return minusInfinity;
      // Truncation goes toward zero: 16384 at 16 bits is a ratio of about 0.5, or -6.02 dB, and
      // reads "-6dB ".
      std::snprintf(text, sizeof(text), "%ddB ", static_cast<int>(std::trunc(20 * std::log10(std::fabs(r)))));
      return text;
    }
    default:
      // The value is moved to 0..full, scaled to 0..200 and shifted back by 100. At 16 bits -32768
      // gives -100, 0 gives 0 and 32767 gives 100. The division happens while the number is still
      // non-negative, so it rounds down and -1 reads as -1%.
      std::snprintf(text, sizeof(text), "%lld%% ", static_cast<long long>((v + s.half) * 200 / s.full - 100));
      return text;
  }
}

std::string ReadoutMeasureText(const ReadoutScale& s) {
  if (s.mode == kReadoutPercent) return "-MMM%";
  // The count of M, a wide letter, follows the digit count in FormatReadout: four at 16 bits, six
  // at 24.
  if (s.mode == kReadoutHex) return " " + std::string("MMMMMMMM").substr(0, static_cast<size_t>(std::min(s.bits / 8 * 2, 8)));
  return "-MMMMM";
}

TrackScalePane::~TrackScalePane() = default;

void TrackScalePane::Attach(PaneHost* host) {
  // The cast gives null when the parent is not a pane host; the pane then stays without one. host_
  // has to be settled before the session is attached, since the session receives it.
  host_ = host ? host : dynamic_cast<PaneHost*>(CWnd::FromHandlePermanent(parent_ ? parent_ : ::GetParent(m_hWnd)));
  session_.Attach(host_);
  MeasureReadout();
}

CQnMultiTrackDoc* TrackScalePane::Document() const { return host_ ? host_->GetDocument() : nullptr; }

int TrackScalePane::TrackCount() const {
  CQnMultiTrackDoc* document = Document();
  return document ? static_cast<int>(document->GetTrackCount()) : 0;
}

void TrackScalePane::SetDisplayMode(UINT unitWord, int signedness) {
  bool signedDisplay = scale_.signedDisplay;
  if (signedness > 0) signedDisplay = false;
  if (signedness < 0) signedDisplay = true;
  CQnMultiTrackDoc* document = Document();
  // The bit depth is read at this moment, so a later change of the document's depth needs another
  // call. The readout is measured again because its sample text depends on the mode and bits.
  scale_ = MakeReadoutScale(unitWord, document ? document->GetBitsPerSample() : 16, signedDisplay);
  MeasureReadout();
}

BOOL TrackScalePane::GetReadoutScale(LONG* half, LONG* full) const {
  if (half) *half = scale_.half;
  if (full) *full = scale_.full;
  return scale_.signedDisplay ? TRUE : FALSE;
}

void TrackScalePane::MeasureReadout() {
  // Without a window the old size stays. It starts at zero, which makes GetScaleSplit return 10
  // until Attach or SetDisplayMode runs with a window.
  if (!m_hWnd) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, SkinFont(5));
  const std::string text = ReadoutMeasureText(scale_);
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only fills in the rectangle and draws nothing. The font must already be selected,
  // as the size is taken from it.
  DrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  readout_ = SIZE{r.right - r.left, r.bottom - r.top};
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
}

RECT TrackScalePane::GetRowRect(int track) {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  const RECT rows = host_ ? host_->GetTrackRowsRect(track) : RECT{};
  // The host supplies the vertical extent alone; the row spans the full width of this pane.
  // Without a host the row has no height, and DrawRow skips it.
  return RECT{0, rows.top, client.right, rows.bottom};
}

void TrackScalePane::OnPaint() {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  OffscreenDC offscreen;
  // An empty client area skips the drawing, but EndPaint below still runs and closes the paint.
  HDC dc = client.right > 0 && client.bottom > 0 ? offscreen.Create(target, client) : nullptr;
  if (dc) {
    const int count = host_ ? TrackCount() : 0;
    int bottom = client.top;
    if (count > 0) {
      // The last track's bottom separates the scale colours from the empty area. With no tracks it
      // stays at the client top, and the empty colour fills the whole column.
      bottom = std::clamp<int>(GetRowRect(count - 1).bottom, client.top, client.bottom);
      const int split = GetScaleSplit() - 1;
      Fill(dc, client.left, paint.rcPaint.top, split, bottom, GetSkinColor(14));
      Fill(dc, split, paint.rcPaint.top, client.right, bottom, GetSkinColor(10));
    }
    Fill(dc, client.left, bottom, client.right, client.bottom, GetSkinColor(17));
    if (count > 0) {
      const int first = std::max(host_->TrackFromY(0, FALSE), 0);
      for (int t = first; t < count; ++t) {
        const RECT row = GetRowRect(t);
        if (row.bottom < paint.rcPaint.top) continue;
        // Stopping here relies on rows running downward in track order.
        if (row.top > paint.rcPaint.bottom) break;
        DrawRow(dc, t);
      }
    }
    Fill(dc, client.left, client.bottom - 1, client.right, client.bottom, GetSkinColor(11));
    // The whole bitmap is copied although rows outside the update area were skipped; the clipping
    // of the BeginPaint context keeps those unfinished parts off the screen.
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  }
  EndPaint(m_hWnd, &paint);
}

void TrackScalePane::DrawRow(HDC dc, int track) {
  CQnMultiTrackDoc* document = Document();
  if (!document || track < 0 || track >= TrackCount()) return;
  const RECT row = GetRowRect(track);
  if (row.bottom <= row.top) return;
  DrawSkinImageTiled(dc, 25, row.left, row.top, row.right, row.bottom);
  const int channels = document->GetTrackChannels(track);
  const COLORREF tick = GetSkinColor(16);
  for (int c = 0; c < channels; ++c) {
    RECT r = host_->GetChannelRect(track, c);
    r.top += 2;
    r.bottom -= 2;
    // With r from 2 to 42 after the inset, h is 19, mid 21 and q 10: long ticks fall on 2, 21 and
    // 40, short ones on 11 and 31. Using 2 * h for the lowest tick keeps both halves equal.
    const int h = (r.bottom - r.top - 1) / 2, mid = r.top + h, q = (h + 1) / 2;
    for (int y : {r.top, mid, r.top + 2 * h}) Fill(dc, row.right - 7, y, row.right + 3, y + 1, tick);
    for (int y : {mid - q, mid + q}) Fill(dc, row.right - 5, y, row.right + 5, y + 1, tick);
  }
  const COLORREF edge = GetSkinColor(11);
  // Drawn after the ticks, which run past the right border, so that the edge line covers their
  // ends.
  Fill(dc, row.right - 1, row.top, row.right, row.bottom, edge);
  Fill(dc, row.left, row.bottom - 1, row.right, row.bottom, edge);

  HGDIOBJ old = SelectObject(dc, SkinFont(5));
  SetBkMode(dc, TRANSPARENT);
  RECT box{row.left, row.top + 3, row.right - 8, row.bottom};
  if (document->GetViewOption(kOptionVolumeEnvelope)) {
    const COLORREF color = GetSkinColor(26);
    Label(dc, "150% ", box, DT_TOP | DT_RIGHT, color);
    Label(dc, "0% ", box, DT_BOTTOM | DT_RIGHT, color);
    RECT third = box;
    // The scale runs from 150% at the top to 0% at the bottom, so 100% lies a third of the way
    // down: 30 pixels in a box 90 high, or 27 for a single channel.
    third.top = box.top + (box.bottom - box.top) / 3 - (channels == 1 ? 3 : 0);
    Label(dc, "100% ", third, DT_TOP | DT_RIGHT, color);
  }
  box.left += 4;
  if (document->GetViewOption(kOptionPanLeftRight)) {
    const COLORREF color = GetSkinColor(27);
    Label(dc, "L", box, DT_TOP | DT_LEFT, color);
    Label(dc, "R", box, DT_BOTTOM | DT_LEFT, color);
  }
  if (document->GetSurroundFlag()) {
    // The second label column starts past the wider of "L" and "R", whether or not those are
    // shown, so the two pairs cannot overlap.
    box.left += std::max(TextWidth(dc, "L"), TextWidth(dc, "R")) + 2;
    if (document->GetViewOption(kOptionPanFrontRear)) {
      const COLORREF color = GetSkinColor(34);
      Label(dc, "F", box, DT_TOP | DT_LEFT, color);
      Label(dc, "R", box, DT_BOTTOM | DT_LEFT, color);
    }
  }
  SelectObject(dc, old);
}

std::string TrackScalePane::ReadoutText(int row) {
  CQnMultiTrackDoc* document = Document();
  if (!host_ || !document || row < 0) return {};
  // A negative position means none: the play position comes first, then the edit cursor, then the
  // start of the document.
  int64_t position = host_->GetPlayPosition();
  if (position < 0) position = host_->GetEditCursor();
  if (position < 0) position = 0;
  const int track = TrackOfRow(document->GetTrackChannelCounts(), row);
  if (track < 0) return {};
  int64_t start = 0, end = 0;
  document->GetTrackSpan(track, &start, &end);
  // The end is exclusive: for a span of 1000 to 5000, sample 4999 has a readout and 5000 has none.
  if (position < start || position >= end) return {};
  return FormatReadout(scale_, host_->GetChannelValue(row, position), Text(kStringMinusInfinity));
}

void TrackScalePane::DrawValueReadout(HDC dc, int row) {
  CQnMultiTrackDoc* document = Document();
  if (!host_ || !document || !m_hWnd || row < 0) return;
  const int track = TrackOfRow(document->GetTrackChannelCounts(), row);
  if (track < 0) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // With -1 as second argument the first is a channel row counted over all tracks, not a track as
  // in DrawRow.
  const RECT channel = host_->GetChannelRect(row, -1);
  if (channel.bottom <= client.top || channel.top >= client.bottom || channel.bottom <= channel.top) return;
  const std::string text = ReadoutText(row);
  const RECT trackRow = GetRowRect(track);
  const int channels = document->GetTrackChannels(track);
  // Centred on the channel, then nudged by channel count: a channel from 100 to 160 with a readout
  // 14 high gives 123, which becomes 127 for mono and 121 for stereo.
  const int top = channel.top + (channel.bottom - channel.top) / 2 - readout_.cy / 2 +
                  (channels == 1 ? 4 : channels == 2 ? -2 : 0);
  RECT box{6, top, 6 + readout_.cx, top + readout_.cy};
  // Drawn over the channel row only, on the row as the paint draws it: a blank readout leaves the
  // row as it was, and a readout wider than the scale keeps the ticks it does not cover.
  RECT area{box.left, std::max(box.top, channel.top), std::min<LONG>(box.right, client.right), std::min(box.bottom, channel.bottom)};
  if (area.right <= area.left || area.bottom <= area.top) return;
  HDC target = dc ? dc : ::GetDC(m_hWnd);
  OffscreenDC memory;
  // The bitmap reaches down to the track's bottom because DrawRow paints the whole row, even the
  // part below the client area.
  if (HDC m = memory.Create(target, RECT{0, 0, client.right, std::max(client.bottom, trackRow.bottom)})) {
    DrawRow(m, track);
    HGDIOBJ old = SelectObject(m, SkinFont(5));
    SetBkMode(m, TRANSPARENT);
    SetTextColor(m, GetSkinColor(26));
    DrawText(m, text.c_str(), -1, &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(m, old);
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, m, area.left, area.top, SRCCOPY);
  }
  // Only a context obtained here is released; one passed in stays with the caller.
  if (!dc) ::ReleaseDC(m_hWnd, target);
}

// OnPaint covers the whole client area from a bitmap, so a separate erase would only add flicker.
BOOL TrackScalePane::OnEraseBkgnd(CDC*) { return TRUE; }

void TrackScalePane::OnLButtonDown(UINT flags, CPoint point) {
  CQnMultiTrackDoc* document = Document();
  if (!host_ || !document) return;
  const int track = host_->TrackFromY(point.y, TRUE);
  if (track < 0 || track >= TrackCount() || host_->IsBusy() || !document->CanEditNow()) return;
  // Set before the host handles the press, so a cursor position the host may choose there is not
  // overwritten.
  host_->SetEditCursor(-1);
  host_->OnTrackLButtonDown(point.x, point.y);
  host_->ShowPlayCursor(FALSE);
  host_->UpdateCursor(TRUE);
  OwnerDrawWnd::OnLButtonDown(flags, point);
}

void TrackScalePane::OnLButtonUp(UINT, CPoint) {
  // Capture held by another window is left alone.
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  Default();
}

void TrackScalePane::OnMouseMove(UINT, CPoint point) {
  if (host_) host_->ShowTrackLabelTip(host_->TrackFromY(point.y, TRUE));
}

BOOL TrackScalePane::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  CQnMultiTrackDoc* document = Document();
  if (hitTest == HTCLIENT && host_ && document && document->CanEditNow()) {
    POINT p{};
    // The message carries no coordinates, so the pointer is asked for its position. Outside a
    // track row, or if the cursor cannot be loaded, the base class chooses the cursor.
    GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    const int track = host_->TrackFromY(p.y, TRUE);
    if (track >= 0 && track < TrackCount()) {
      const RECT row = GetRowRect(track);
      if (p.y >= row.top && p.y < row.bottom) {
        if (HCURSOR cursor = LoadCursor(AfxGetInstanceHandle() ? AfxGetInstanceHandle() : GetModuleHandle(nullptr), "CUR_HAND")) {
          ::SetCursor(cursor);
          return TRUE;
        }
      }
    }
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}
