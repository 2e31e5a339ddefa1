/*
 * Draws two kinds of tip window: one placed directly by its caller, and one that appears over hot
 * rectangles once the mouse rests. The second is driven from outside: messages go to
 * FilterMessage, RelayEvent finds the tool under the cursor and starts the rest timer, and OnTimer
 * shows the tip and starts the hide timer. All TipsWindow objects share gTips, so starting a timer
 * or showing a tip in one ends that of another.
 */
#include "editor/kit/tips_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/kit/controls_resource.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/window_helpers.h"
#include "ui/controls.h"
#include "ui/monitors.h"

namespace {

constexpr const char* kTitle = "Velnor-Tips";
constexpr BYTE kShiftJisCharset = 128;
constexpr BYTE kDefaultCharset = 1;
constexpr int kMargin = 8;

// The state every tips window shares: one tip timer and one tip at a time.
struct TipState {
  HWND timerWindow = nullptr;
  UINT_PTR timer = 0;
  // Where the mouse last moved over a tool; OnTimer compares it with the present position to tell
  // whether the cursor rested.
  POINT lastCursor{-1, -1};
  TipsWindow* showing = nullptr;
  // The owner of the showing tip, not the tip's own window; a message from another window makes
  // RelayEvent hide the tip.
  HWND tipWindow = nullptr;
};
TipState gTips;

// The user interface's language comes from the locale the session runs in.
bool JapaneseUi() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=en_US with LANG=ja_JP
    // answers false.
    if (value && *value) return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

const char* TipClass() { return CWnd::RegisterClassOnce(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr); }

bool Multiline(const std::string& text) {
  // A line break at the very start does not count, so such a text is still laid out as a single
  // line.
  const size_t at = text.find("\r\n");
  return at != std::string::npos && at != 0;
}

bool LeftButtonDown() { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; }

void KillTipTimer() {
  // The window may already be gone, so it is checked first; the entries are cleared either way.
  if (gTips.timer && IsWindow(gTips.timerWindow)) KillTimer(gTips.timerWindow, gTips.timer);
  gTips.timer = 0;
  gTips.timerWindow = nullptr;
}

}  // namespace

COLORREF SystemTipColor(HWND owner) {
  // A throwaway control, never shown, is asked for the colour; if it cannot be made, the general
  // info colour stands in.
  HWND tip = CreateWindowEx(0, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
  if (!tip) return GetSysColor(COLOR_INFOBK);
  const auto color = static_cast<COLORREF>(SendMessage(tip, TTM_GETTIPBKCOLOR, 0, 0));
  DestroyWindow(tip);
  return color;
}

// The caller owns the font and must delete it.
HFONT CreateTipFont(const char* face) {
  LOGFONT font{};
  font.lfHeight = 12;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = 0x30;
  font.lfCharSet = JapaneseUi() ? kShiftJisCharset : kDefaultCharset;
  // The struct starts zeroed and one byte is held back, so a long face name is cut but still
  // terminated.
  std::strncpy(font.lfFaceName, face ? face : "", sizeof(font.lfFaceName) - 1);
  return CreateFontIndirect(&font);
}

// ---- ToolTipWnd ----

BEGIN_MESSAGE_MAP(ToolTipWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

ToolTipWnd::ToolTipWnd(HWND owner) : owner_(owner), background_(SystemTipColor(owner)) {
  font_ = CreateTipFont(ResourceText().Load(IDS_TIP_FONT_FACE));
  CreateEx(WS_EX_TOOLWINDOW, TipClass(), kTitle, WS_POPUP | WS_BORDER, 0, 0, 0, 0, owner, nullptr);
}

ToolTipWnd::~ToolTipWnd() {
  if (m_hWnd) DestroyWindow();
  if (font_) DeleteObject(font_);
}

void ToolTipWnd::Show(const char* text, int x, int y) {
  text_ = text ? text : "";
  RECT r{};
  if (HDC dc = ::GetDC(m_hWnd)) {
    HGDIOBJ old = SelectObject(dc, font_);
    DrawText(dc, text_.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x + 16, y, r.right - r.left + kMargin, r.bottom - r.top + kMargin,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // A new text of the same size would not cause a repaint by itself.
  Invalidate();
}

void ToolTipWnd::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  HBRUSH brush = CreateSolidBrush(background_);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (!text_.empty()) {
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text_.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  EndPaint(m_hWnd, &paint);
}

// ---- TipsWindow ----

BEGIN_MESSAGE_MAP(TipsWindow, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

TipsWindow::TipsWindow(HWND owner, const char* face) : owner_(owner), background_(GetSysColor(COLOR_INFOBK)) {
  font_ = CreateTipFont(face);
  // The first node holds no tool.
  tools_.push_back(std::make_unique<TipTool>(0, RECT{}, std::string()));
}

TipsWindow::~TipsWindow() {
  // The shared entries are cleared while m_hWnd is still valid, so that no other tips window
  // reaches this dead object through gTips.
  if (gTips.timerWindow == m_hWnd) KillTipTimer();
  if (gTips.showing == this) {
    gTips.showing = nullptr;
    gTips.tipWindow = nullptr;
  }
  tools_.clear();
  if (m_hWnd) DestroyWindow();
  if (font_) DeleteObject(font_);
}

BOOL TipsWindow::CreateTip(DWORD extraStyle) {
  return CreateEx(WS_EX_TOOLWINDOW, TipClass(), kTitle, WS_POPUP | WS_BORDER | extraStyle, 0, 0, 0, 0, owner_, nullptr);
}

TipsWindow* TipsWindow::Showing() { return gTips.showing; }

BOOL TipsWindow::AddTool(const char* text, const RECT& rect, int id) {
  tools_.push_back(std::make_unique<TipTool>(id, rect, text ? text : ""));
  return TRUE;
}

BOOL TipsWindow::RemoveTool(int id) {
  if (tools_.size() < 2) return FALSE;
  auto it = tools_.end();
  if (id == 0) {
    it = std::prev(tools_.end());
  } else {
    it = std::find_if(std::next(tools_.begin()), tools_.end(), [id](const auto& t) { return t->FindById(id); });
  }
  if (it == tools_.end()) return FALSE;
  // current_ points at a tool the list owns, so it is dropped, and a showing tip hidden, before
  // that tool is freed.
  if (current_ == it->get()) current_ = nullptr;
  if (gTips.showing == this && current_ == nullptr) Hide();
  tools_.erase(it);
  return TRUE;
}

// A tips window starts disabled, and ShowTip does nothing until this is called with TRUE.
void TipsWindow::Enable(BOOL on) {
  enabled_ = on;
  if (!on && IsWindow(owner_)) {
    ::SetFocus(owner_);
    ::RedrawWindow(owner_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

BOOL TipsWindow::FilterMessage(HWND window, UINT message) {
  switch (message) {
    case WM_NCMOUSEMOVE: case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONUP: case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      RelayEvent(window, message);
      return TRUE;
    default:
      return FALSE;
  }
}

TipTool* TipsWindow::ToolAt(POINT screen) const {
  RECT window{};
  ::GetWindowRect(owner_, &window);
  // Coordinates count from the owner's outer corner, frame included: an owner at 100, 200 and a
  // cursor at 130, 215 test the point 30, 15. Where tools overlap, the one added first wins.
  const POINT at{screen.x - window.left, screen.y - window.top};
  for (size_t i = 1; i < tools_.size(); ++i) {
    if (tools_[i]->HitTest(at)) return tools_[i].get();
  }
  return nullptr;
}

void TipsWindow::StartTimer(UINT_PTR id, UINT milliseconds) {
  KillTipTimer();
  if (SetTimer(id, milliseconds)) {
    gTips.timer = id;
    gTips.timerWindow = m_hWnd;
  }
}

void TipsWindow::RelayEvent(HWND window, UINT message) {
  if (!window || !::IsWindowVisible(window) || ::IsIconic(window)) return;
  if (gTips.showing && gTips.tipWindow != window) gTips.showing->Hide();
  // A drag starts no tip. A rest timer already running is left alone here, since OnTimer checks
  // the button itself.
  if (!gTips.showing && LeftButtonDown()) return;
  if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE) {
    POINT cursor{};
    GetCursorPos(&cursor);
    current_ = ToolAt(cursor);
    if (current_) {
      // Windows also sends mouse moves when the cursor has not moved, for example after a window
      // appears; without this check such a message would hide the new tip at once.
      if (cursor.x != gTips.lastCursor.x || cursor.y != gTips.lastCursor.y) {
        KillTipTimer();
        Hide();
        StartTimer(kRestTimer, kRestMs);
      }
      gTips.lastCursor = cursor;
      return;
    }
  }
  KillTipTimer();
  Hide();
}

void TipsWindow::Cancel() {
  KillTipTimer();
  // The showing tip may belong to another TipsWindow.
  if (gTips.showing) gTips.showing->Hide();
  current_ = nullptr;
  gTips.tipWindow = nullptr;
}

void TipsWindow::OnTimer(UINT_PTR id) {
  // Windows timers repeat, so each is stopped on its first tick.
  KillTimer(id);
  if (gTips.timerWindow == m_hWnd && gTips.timer == id) {
    gTips.timer = 0;
    gTips.timerWindow = nullptr;
  }
  if (id == kHideTimer) {
    Hide();
    return;
  }
  if (id != kRestTimer) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // Things may have changed during the wait, so button, position and tool are checked afresh;
  // RemoveTool, for one, clears current_ without stopping the timer.
  if (!::IsWindowVisible(owner_) || LeftButtonDown() || cursor.x != gTips.lastCursor.x ||
      cursor.y != gTips.lastCursor.y || !current_ || ToolAt(cursor) != current_) {
    return;
  }
  ShowTip();
  // A delay of 0 leaves the tip up until a relayed message or Cancel hides it.
  if (shown_ && autoHide_ != 0) StartTimer(kHideTimer, autoHide_);
}

SIZE TipsWindow::MeasureText(HDC dc, const std::string& text) const {
  // Only the extent matters here, so the centring flags are left out; a text of 60 by 12 gives 68
  // by 20.
  UINT flags = (format_ | DT_CALCRECT) & ~static_cast<UINT>(DT_CENTER | DT_VCENTER);
  if (!Multiline(text)) flags |= DT_SINGLELINE;
  RECT r{};
  HGDIOBJ old = SelectObject(dc, font_);
  DrawText(dc, text.c_str(), -1, &r, flags);
  SelectObject(dc, old);
  return SIZE{r.right - r.left + kMargin, r.bottom - r.top + kMargin};
}

// With a 32-pixel cursor at 1900, 1070, a 100 by 20 tip and a 1920 by 1080 limit, the start 1900,
// 1090 is pulled back to 1820, 1060. Left and top are applied last, so an oversized tip keeps its
// upper left corner in view.
POINT TipsWindow::PlaceTip(POINT cursor, SIZE size, int cursorHeight, const RECT& limit) {
  POINT at{cursor.x, cursor.y + cursorHeight / 2 + 4};
  if (at.x + size.cx > limit.right) at.x = limit.right - size.cx;
  if (at.y + size.cy > limit.bottom) at.y = limit.bottom - size.cy;
  at.x = std::max(at.x, limit.left);
  at.y = std::max(at.y, limit.top);
  return at;
}

void TipsWindow::ShowTip() {
  if (!enabled_ || !current_) return;
  if (gTips.showing && gTips.showing != this) gTips.showing->Hide();
  gTips.showing = this;
  gTips.tipWindow = owner_;
  text_ = current_->Text();
  if (text_.empty()) return;
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return;
  const SIZE size = MeasureText(dc, text_);
  const POINT at = PlaceTip(gTips.lastCursor, size, GetSystemMetrics(SM_CYCURSOR), WorkAreaAt(gTips.lastCursor));
  Draw(dc);
  ::ReleaseDC(m_hWnd, dc);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
  shown_ = true;
  // The owner keeps the mouse while the tip shows, so that leaving it hides the tip.
  if (::GetCapture() != owner_) ::SetCapture(owner_);
}

void TipsWindow::Hide() {
  // RelayEvent calls this on mouse moves whether or not a tip shows, so the repaint and capture
  // release are kept for a tip that was really up.
  const bool was = shown_;
  if (m_hWnd && ::IsWindowVisible(m_hWnd)) ShowWindow(SW_HIDE);
  shown_ = false;
  if (gTips.showing == this) {
    gTips.showing = nullptr;
    gTips.tipWindow = nullptr;
  }
  if (!was || !IsWindow(owner_)) return;
  ::RedrawWindow(owner_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // With the button held the owner may be dragging under this capture, so it is left in place.
  if (::GetCapture() == owner_ && !LeftButtonDown()) ::ReleaseCapture();
}

void TipsWindow::Draw(HDC dc) {
  RECT client{};
  GetClientRect(&client);
  HBRUSH brush = CreateSolidBrush(background_);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (text_.empty()) return;
  UINT flags = format_;
  const bool single = !Multiline(text_);
  // DrawText honours DT_VCENTER only for single lines, so multi-line text is instead moved in by 4
  // pixels, half the margin.
  if (single) flags |= DT_SINGLELINE;
  std::string drawn = text_;
  if (drawn.find('\t') != std::string::npos) {
    // A tab is not drawn; it acts as a mark that centres the text.
    drawn.erase(std::remove(drawn.begin(), drawn.end(), '\t'), drawn.end());
    flags |= DT_CENTER;
  }
  if (!single) OffsetRect(&client, 4, 4);
  HGDIOBJ old = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, drawn.c_str(), -1, &client, flags);
  SelectObject(dc, old);
}

void TipsWindow::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  Draw(dc);
  EndPaint(m_hWnd, &paint);
}

std::unique_ptr<TipsWindow> CreateTipsWindow(HWND owner, DWORD extraStyle, UINT format) {
  auto tips = std::make_unique<TipsWindow>(owner, ResourceText().Load(IDS_TIPS_FONT_FACE));
  // On failure the unique_ptr frees the object and its font. On success the window is still
  // hidden, disabled and without tools.
  if (!tips->CreateTip(extraStyle)) return nullptr;
  tips->SetBackground(SystemTipColor(owner));
  if (format) tips->SetFormat(format);
  return tips;
}
