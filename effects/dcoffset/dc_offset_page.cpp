/*
 * Shows and edits the mode and the manual offset, and draws a sine shifted by the offset. The
 * parameter object holds the values: the handlers store into it, bring the box or its enabled
 * state up to date, and call Redraw, which copies mode, bit depth and offset into the drawing. The
 * bit depth picks the range, the step, the text format and the drawing's scale. In automatic mode
 * the box keeps its own text, which becomes the stored offset once the user switches to manual.
 */
#include "effects/dcoffset/dc_offset_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "effects/dcoffset/dc_offset_resource.h"
#include "effects/framework/skin_image.h"
#include "kernel/resources.h"

DcOffsetDrawing::Colors DcOffsetDrawing::ColorsOf(int mode) {
  if (mode == 1) return {RGB(255, 255, 255), RGB(169, 146, 221), RGB(45, 45, 45)};
  return {RGB(238, 238, 238), RGB(192, 192, 192), RGB(192, 192, 192)};
}

// An offset of 64 at 8 bits, 16384 at 16 bits or 5000 at other depths gives 0.5, half of the way
// from the middle to the top.
double DcOffsetDrawing::Shift(int offset, int bits) {
  if (bits == 8) return offset / 128.0;
  if (bits == 16) return offset / 32768.0;
  return offset * 0.0001;
}

void DcOffsetDrawing::Draw(HDC dc, const RECT& client) const {
  const Colors colors = ColorsOf(mode);
  HBRUSH ground = CreateSolidBrush(colors.ground);
  FillRect(dc, &client, ground);
  DeleteObject(ground);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const int middle = client.top + height / 2;
  HBRUSH bars = CreateSolidBrush(colors.bars);
  const RECT lines[] = {{client.left, client.top, client.right, client.top + 2},
                        {client.left, middle - 1, client.right, middle + 1},
                        {client.left, client.bottom - 2, client.right, client.bottom}};
  for (const RECT& r : lines) FillRect(dc, &r, bars);
  DeleteObject(bars);
  // Points per half period. A width below 4 gives zero or less, and the return keeps the divisions
  // by steps below valid.
  const int steps = width / 2 - 1;
  if (steps <= 0) return;
  const double half = height / 2.0;
  const double amplitude = half - 2;
  const double shift = Shift(offset, bits) * half;
  HPEN pen = CreatePen(PS_SOLID, 1, colors.wave);
  HGDIOBJ old = SelectObject(dc, pen);
  for (int i = 0; i <= 2 * steps; ++i) {
    // Rows grow downward, so the sine and the shift are subtracted to go up. In a height of 100, a
    // shift of 0.5 moves the wave's axis from row 50 to row 25.
    const double y = middle - amplitude * std::sin(std::numbers::pi * i / steps) - shift;
    const int x = client.left + static_cast<int>(std::lround(static_cast<double>(i) * (width - 1) / (2 * steps)));
    // A wave shifted past an edge runs flat along it instead of leaving the window.
    const int yi = std::clamp(static_cast<int>(std::lround(y)), static_cast<int>(client.top), static_cast<int>(client.bottom) - 1);
    if (i == 0) {
      MoveToEx(dc, x, yi, nullptr);
    } else {
      LineTo(dc, x, yi);
    }
  }
  // The pen has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DcOffsetDrawing::Invalidate() {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

LRESULT DcOffsetDrawing::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallOldWndProc(window, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT client;
    GetClientRect(window, &client);
    Draw(dc, client);
  }
  // Ends the paint even without a device context; the BeginPaint and EndPaint pair is what marks
  // the window as painted.
  EndPaint(window, &ps);
  return 0;
}

DcOffsetPage::DcOffsetPage(IUnknown* outer, HRESULT*) : EffectPage("dc offset page", outer, "401") {}

DcOffsetPage::Range DcOffsetPage::RangeOf(int bits) {
  if (bits == 8) return {-128, 127, 1};
  if (bits == 16) return {-32768, 32767, 10};
  return {-10000, 10000, 100};
}

std::string DcOffsetPage::TextOf(int offset, int bits) {
  char text[32];
  if (InPercent(bits)) {
    std::snprintf(text, sizeof text, "%2.02f", offset * 0.01);
  } else {
    std::snprintf(text, sizeof text, "%d", offset);
  }
  return text;
}

// Text without a leading number counts as 0. At 8 bits "500" gives 127; in percent "12.345" gives
// 1234. Limiting the percentage before the conversion keeps the result within an int.
int DcOffsetPage::ParseOffset(const std::string& text, int bits) {
  const Range r = RangeOf(bits);
  if (!InPercent(bits)) return static_cast<int>(std::clamp(std::strtol(text.c_str(), nullptr, 10), static_cast<long>(r.low), static_cast<long>(r.high)));
  const double percent = std::clamp(std::strtod(text.c_str(), nullptr), -100.0, 100.0);
  return static_cast<int>(std::trunc(percent * 100.0));
}

int DcOffsetPage::Mode() const {
  int mode = 0;
  if (Params()) Params()->GetMode(&mode);
  return mode;
}

int DcOffsetPage::Offset() const {
  int offset = 0;
  if (Params()) Params()->GetOffset(&offset);
  return offset;
}

int DcOffsetPage::Bits() const {
  short bits = 16;
  if (Params()) Params()->GetBitsPerSample(&bits);
  return bits;
}

void DcOffsetPage::EnableManual(bool on) {
  EnableWindow(GetDlgItem(m_Dlg, IDC_DC_EDIT), on);
  EnableWindow(GetDlgItem(m_Dlg, IDC_DC_SPIN), on);
}

void DcOffsetPage::Redraw() {
  drawing_.mode = Mode();
  drawing_.bits = Bits();
  // In automatic mode the drawing shows what the box holds, not the stored offset.
  drawing_.offset = drawing_.mode == 1 ? Offset() : ParseOffset(ItemText(IDC_DC_EDIT, 128), drawing_.bits);
  drawing_.Invalidate();
}

HRESULT DcOffsetPage::InitControls() {
  if (HWND frame = GetDlgItem(m_Dlg, IDC_DC_DRAWING)) {
    drawing_.Attach(frame);
    RECT r;
    GetWindowRect(frame, &r);
    vs::fx::ScreenRectToClient(m_Dlg, &r);
    // An even height puts the middle bar on whole pixels.
    const int height = (r.bottom - r.top) & ~1;
    SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, height, SWP_NOZORDER);
  }
  // The drawing is already attached here; the rest needs a parameter object for the bit depth and
  // the offset.
  if (!Params()) return S_OK;
  const int bits = Bits();
  const Range range = RangeOf(bits);
  const UINT textId = bits == 8 ? IDS_DC_RANGE_8 : bits == 16 ? IDS_DC_RANGE_16 : IDS_DC_RANGE_PERCENT;
  char text[128] = {};
  LoadStringA(EffectModuleHandle(), textId, text, sizeof text);
  SetItemText(IDC_DC_MANUAL, text);
  // The message takes the upper limit in the low word and the lower limit in the high word, each
  // as a signed 16-bit number, so the 16-bit range just fits.
  SendDlgItemMessage(m_Dlg, IDC_DC_SPIN, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(range.high), static_cast<WORD>(range.low)));
  ShowWindow(GetDlgItem(m_Dlg, IDC_DC_PERCENT), InPercent(bits) ? SW_SHOW : SW_HIDE);
  // An offset stored for another depth is brought into this range: 20000 at 8 bits becomes 127.
  Params()->SetOffset(std::clamp(Offset(), range.low, range.high));
  InstallEnterCommit(IDC_DC_EDIT);
  return S_OK;
}

HRESULT DcOffsetPage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  const int mode = Mode();
  CheckRadioButton(m_Dlg, IDC_DC_AUTOMATIC, IDC_DC_MANUAL, mode == 1 ? IDC_DC_MANUAL : IDC_DC_AUTOMATIC);
  EnableManual(mode == 1);
  // In automatic mode the box is filled only while empty, so a refresh does not overwrite the text
  // that a switch to manual would take over.
  if (mode == 1 || ItemText(IDC_DC_EDIT, 128).empty()) {
    const int bits = Bits();
    const Range range = RangeOf(bits);
    const int offset = std::clamp(Offset(), range.low, range.high);
    SetItemText(IDC_DC_EDIT, TextOf(offset, bits));
    Params()->SetOffset(offset);
  }
  Redraw();
  return S_OK;
}

void DcOffsetPage::OnEditCommit(int editId) {
  if (editId != IDC_DC_EDIT) return;
  const int bits = Bits();
  if (Mode() == 1) Params()->SetOffset(ParseOffset(ItemText(IDC_DC_EDIT, 128), bits));
  // Reads the offset back so that the box shows the limited value in its standard form, not what
  // was typed. In automatic mode the text stays as typed and only the drawing follows it.
  if (Mode() == 1) SetItemText(IDC_DC_EDIT, TextOf(Offset(), bits));
  Redraw();
}

void DcOffsetPage::OnSpin(int spinId, int delta) {
  if (spinId != IDC_DC_SPIN || Mode() != 1) return;
  const int bits = Bits();
  const Range range = RangeOf(bits);
  // Only the direction of delta counts, not its size. At 16 bits a step up from 32760 stops at
  // 32767.
  const int offset = std::clamp(Offset() + (delta >= 1 ? range.step : -range.step), range.low, range.high);
  Params()->SetOffset(offset);
  SetItemText(IDC_DC_EDIT, TextOf(offset, bits));
  Redraw();
}

void DcOffsetPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == IDC_DC_AUTOMATIC) {
    // Stored before Redraw, which reads the mode back to choose the colours and the source of the
    // offset.
    Params()->SetMode(0);
    EnableManual(false);
    Redraw();
  } else if (id == IDC_DC_MANUAL && Mode() != 1) {
    // Reached only when the mode changes, so another click on the manual button does not store
    // text still being edited.
    Params()->SetMode(1);
    Params()->SetOffset(ParseOffset(ItemText(IDC_DC_EDIT, 256), Bits()));
    EnableManual(true);
    Redraw();
  }
}
