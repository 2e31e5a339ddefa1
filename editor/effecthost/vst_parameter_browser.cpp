/*
 * Draws three parameters at a time from two indexes: first_, the parameter in the left panel, and
 * selected_, the one with the frame. Clicks and scroll messages change these indexes and
 * invalidate the window. Painting then asks the plug-in for the texts again and also pushes the
 * state outward, first_ to the scroll bar and the selected value to the knob. Code that changes
 * the plug-in therefore only has to invalidate this window. The plug-in and knob pointers are
 * borrowed and must stay valid as long as the window can paint.
 */
#include "editor/effecthost/vst_parameter_browser.h"

#include <algorithm>

#include "editor/effecthost/vst_plugin.h"
#include "editor/kit/knob_ctrl.h"
#include "editor/kit/skin_image.h"
#include "editor/kit/skin_images.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/monitors.h"
#include "ui/paint.h"

namespace {

constexpr int kFrameTop = 5;
constexpr int kFrameBottom = 63;
constexpr int kFrameWidth = 100;
constexpr int kMarkerY = 33;
// A parameter runs from 0 to 1 and the knob in whole steps, so 0.25 becomes 2500.
constexpr double kKnobScale = 10000.0;

}  // namespace

std::string TrimText(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(blanks);
  // Both ends are inclusive, hence the + 1: " a b " gives begin 1 and end 3, so 3 characters, "a
  // b".
  return text.substr(begin, end - begin + 1);
}

BEGIN_MESSAGE_MAP(VstParameterBrowser, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_HSCROLL()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

VstParameterBrowser::VstParameterBrowser() = default;
// The window goes first, while the members its handlers use, such as marker_, still exist.
VstParameterBrowser::~VstParameterBrowser() {
  if (m_hWnd) DestroyWindow();
}

int VstParameterBrowser::Count() const { return plugin_ ? plugin_->Parameters() : 0; }

BOOL VstParameterBrowser::Create(VstPlugin* plugin, const RECT& rect, CWnd* parent, KnobCtrl* knob,
                                 const std::string& imagesFolder) {
  // These are set before the window exists, because its handlers read them and a visible child may
  // be painted early.
  plugin_ = plugin;
  knob_ = knob;
  marker_ = std::make_unique<SkinImage>(imagesFolder + "VST_S");
  if (!CWnd::CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, 1)) return FALSE;
  if (Count() > kColumns) {
    RECT client{};
    GetClientRect(&client);
    const int height = ::GetSystemMetrics(SM_CYHSCROLL);
    bar_ = ::CreateWindowEx(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, client.left + 2,
                            client.bottom - 2 - height, client.right - client.left - 4, height, m_hWnd, nullptr,
                            nullptr, nullptr);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // nMax is the last index, not the count. With a page of 3 the bar's own range then ends where
    // the last panel is full: 10 parameters give nMax 9 and a last position of 9 - 3 + 1 = 7.
    info.nMax = Count() - 1;
    info.nPage = kColumns;
    info.nPos = 0;
    ::SetScrollInfo(bar_, SB_CTL, &info, TRUE);
  }
  return TRUE;
}

std::string VstParameterBrowser::Name(int index) const {
  return plugin_ ? TrimText(plugin_->GetText(kVstGetParamName, index)) : std::string();
}
std::string VstParameterBrowser::Display(int index) const {
  return plugin_ ? TrimText(plugin_->GetText(kVstGetParamDisplay, index)) : std::string();
}
std::string VstParameterBrowser::Label(int index) const {
  return plugin_ ? TrimText(plugin_->GetText(kVstGetParamLabel, index)) : std::string();
}

// OnPaint fills the whole client area itself, so erasing first would only add flicker.
BOOL VstParameterBrowser::OnEraseBkgnd(CDC*) { return TRUE; }

// Positions are fixed offsets within a 105-pixel panel: in column 1 the name starts at 120 and the
// value ends at 204. DT_NOPREFIX keeps an ampersand in a plug-in's text from turning into an
// underline.
void VstParameterBrowser::DrawPanel(HDC dc, int column, int parameter, int textHeight) {
  const int left = column * kPanelWidth;
  std::string name = Name(parameter), display = Display(parameter), label = Label(parameter);
  RECT nameRect{left + 15, 10, left + 105, 10 + textHeight};
  ::DrawText(dc, name.c_str(), -1, &nameRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  RECT displayRect{left + 40, 32, left + 99, 32 + textHeight};
  ::DrawText(dc, display.c_str(), -1, &displayRect, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  RECT labelRect{left + 40, 45, left + 99, 45 + textHeight};
  ::DrawText(dc, label.c_str(), -1, &labelRect, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
}

void VstParameterBrowser::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  ::FillRect(dc, &client, black);
  RECT edge = client;
  ::DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  HFONT font = reinterpret_cast<HFONT>(::SendMessage(::GetParent(m_hWnd), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
  TEXTMETRIC metrics{};
  ::GetTextMetrics(dc, &metrics);
  const int textHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 13;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, GetSkinColor(22));
  for (int column = 0; column < kColumns; ++column) {
    const int parameter = first_ + column;
    if (parameter < Count()) DrawPanel(dc, column, parameter, textHeight);
  }
  const int column = selected_ - first_;
  // The selection may have been scrolled out of view: with first_ 3 and selected_ 1 the column is
  // -2, and no frame is drawn.
  if (column >= 0 && column < kColumns && selected_ < Count()) {
    const int left = column * kPanelWidth + 8;
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetSkinColor(21));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    // A hollow brush, since the texts are already drawn and a filled rectangle would cover them.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, left, kFrameTop, left + kFrameWidth, kFrameBottom);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    if (marker_) marker_->Draw(dc, left + 11, kMarkerY);
  }
  if (oldFont) ::SelectObject(dc, oldFont);
  ::EndPaint(m_hWnd, &paint);
  if (bar_) ::SetScrollPos(bar_, SB_CTL, first_, TRUE);
  if (knob_ && plugin_ && Count() > 0) {
    knob_->SetValue(static_cast<int>(plugin_->GetParameter(selected_) * kKnobScale));
    knob_->Redraw();
  }
}

void VstParameterBrowser::Scroll(UINT code, int position) {
  switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT:
    case SB_LEFT:
      if (first_ > 0) --first_;
      break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
    case SB_RIGHT:
      // Stops once the last parameter is in the right panel: with 10 parameters first_ goes from 6
      // to 7 (6 + 3 <= 9) and no further.
      if (first_ + kColumns <= Count() - 1) ++first_;
      break;
    case SB_THUMBTRACK:
      // The inner max keeps the clamp's upper bound from falling below 0 when there are no
      // parameters.
      first_ = std::clamp(position, 0, std::max(0, Count() - 1));
      break;
    default:
      return;
  }
  Invalidate(FALSE);
}

void VstParameterBrowser::OnHScroll(UINT code, UINT pos, HWND) { Scroll(code, static_cast<int>(pos)); }

void VstParameterBrowser::OnLButtonDown(UINT, CPoint point) {
  RECT client{};
  GetClientRect(&client);
  // At least 1, so that a window narrower than three pixels doesn't divide by zero. The remainder
  // falls to the last column: at width 320 a third is 106, and x = 319 gives 3, clamped to 2.
  const int third = std::max<int>(1, (client.right - client.left) / kColumns);
  const int column = std::clamp(static_cast<int>(point.x) / third, 0, kColumns - 1);
  // Selects before scrolling, while first_ still matches what the user clicked on. With first_ 2,
  // a click on the left panel selects 2 and then moves first_ to 1.
  if (first_ + column < Count()) selected_ = first_ + column;
  if (column == 0) Scroll(SB_LINELEFT, 0);
  if (column == kColumns - 1) Scroll(SB_LINERIGHT, 0);
  Invalidate(FALSE);
  // Sent last and synchronously, so the parent already sees the new selection and the header can
  // live on the stack.
  NMHDR header{};
  header.hwndFrom = m_hWnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  header.code = kNotifySelected;
  ::SendMessage(::GetParent(m_hWnd), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}
