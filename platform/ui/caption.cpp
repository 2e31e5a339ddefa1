/*
 * Lays out, paints and operates the caption bar of windows that carry the full WS_CAPTION style.
 * LayoutCaption is the one source of the geometry: painting, hit testing and press tracking work
 * from its result, in window coordinates. During a press TrackCaptionBox keeps gPressed up to date
 * and repaints through PaintCaptionFrame, which reads it to draw the box sunk; the command goes
 * out only after the press state is cleared.
 */
#include "ui/caption.h"

#include "ui/default_processing.h"
#include "ui/gdi.h"
#include "ui/input_state.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// A system colour index cast to a brush handle, one higher so that index 0 does not become the
// null handle; nothing here deletes such a value.
HBRUSH SysBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(index + 1)); }

// The box being pressed, drawn sunk while the pointer is on it.
struct Pressed {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;
  bool down = false;
} gPressed;

// The caption's text face: the dialogs' font, bold.
HFONT CaptionFont() {
  // Made on first use and kept for the process, so callers select it and must not delete it.
  static HFONT font = [] {
    LOGFONT logical{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(logical), &logical);
    logical.lfWeight = FW_BOLD;
    return CreateFontIndirect(&logical);
  }();
  return font;
}

// The sizing style is tested first because WS_CAPTION itself includes WS_DLGFRAME, so a resizable
// captioned window matches both tests.
int BorderOf(LONG style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return kSizingBorder;
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return kDialogBorder;
  return (style & WS_BORDER) ? 1 : 0;
}

}  // namespace

CaptionLayout LayoutCaption(LONG style, DWORD exStyle, const QSize& window) {
  CaptionLayout layout;
  // WS_CAPTION is two bits, so both are compared; a window with only WS_BORDER gets an empty
  // layout.
  if ((style & WS_CAPTION) != WS_CAPTION) return layout;
  const int b = BorderOf(style, exStyle);
  const bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
  const int height = tool ? kToolCaptionHeight : kCaptionHeight;
  // The last row under the bar is the frame's colour: it parts the caption from the menu.
  layout.caption = QRect(b, b, std::max(0, window.width() - 2 * b), height - 1);
  if (!(style & WS_SYSMENU)) return layout;
  const int boxHeight = layout.caption.height() - 4;
  const int boxWidth = boxHeight + 2;
  const int top = layout.caption.top() + 2;
  // right() is the last column inside a QRect. For a bar at left 3, 200 wide and 18 high, the box
  // is 16 by 14, right() is 202 and the box starts at 202 - 1 - 16 = 185, which leaves two columns
  // free at the end. Maximize then starts at 167, and minimize at 151, touching it.
  layout.close = QRect(layout.caption.right() - 1 - boxWidth, top, boxWidth, boxHeight);
  if (!tool && (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
    layout.maximize = QRect(layout.close.left() - 2 - boxWidth, top, boxWidth, boxHeight);
    layout.minimize = QRect(layout.maximize.left() - boxWidth, top, boxWidth, boxHeight);
    layout.maximizeInactive = !(style & WS_MAXIMIZEBOX);
    layout.minimizeInactive = !(style & WS_MINIMIZEBOX);
  }
  return layout;
}

LRESULT CaptionBoxAt(const CaptionLayout& layout, const QPoint& at) {
  if (layout.close.contains(at)) return HTCLOSE;
  if (layout.maximize.contains(at)) return HTMAXBUTTON;
  if (layout.minimize.contains(at)) return HTMINBUTTON;
  return HTNOWHERE;
}

void PaintCaptionFrame(WindowPeer* peer) {
  HWND hwnd = peer->Handle();
  const LONG style = StyleOf(hwnd);
  const DWORD exStyle = static_cast<DWORD>(ExStyleOf(hwnd));
  if ((style & WS_CAPTION) != WS_CAPTION || !peer->isVisible()) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  const QSize size = peer->size();
  const QRect client = peer->ClientRectInWidget();
  // Everything but the client area, whose painting is the window's.
  HRGN outside = CreateRectRgn(0, 0, size.width(), size.height());
  HRGN inside = CreateRectRgn(client.left(), client.top(), client.left() + client.width(), client.top() + client.height());
  CombineRgn(outside, outside, inside, RGN_DIFF);
  SelectClipRgn(dc, outside);
  const bool active = peer->ncActive;
  RECT edge{0, 0, size.width(), size.height()};
  const int b = BorderOf(style, exStyle);
  if (b > 1) {
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // The rest of the border is the frame's colour; a sizing border is the active or inactive border.
    HBRUSH ring = SysBrush((style & WS_THICKFRAME) ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER) : COLOR_BTNFACE);
    // BF_ADJUST has shrunk the rectangle past the two-pixel edge, so the rings start at 2: a
    // border of 4 gets two more, for k = 2 and 3.
    for (int k = 2; k < b; ++k) {
      FrameRect(dc, &edge, ring);
      edge = RECT{edge.left + 1, edge.top + 1, edge.right - 1, edge.bottom - 1};
    }
  } else if (b == 1) {
    FrameRect(dc, &edge, SysBrush(COLOR_WINDOWFRAME));
  }
  const CaptionLayout layout = LayoutCaption(style, exStyle, size);
  RECT bar = ToRect(layout.caption);
  FillRect(dc, &bar, SysBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  RECT under{bar.left, bar.bottom, bar.right, bar.bottom + 1};
  FillRect(dc, &under, SysBrush(COLOR_BTNFACE));
  char text[512] = {};
  GetWindowText(hwnd, text, sizeof(text));
  // The text ends before the leftmost box there is: minimize when present, else close, else the
  // bar's end.
  const int textRight = !layout.minimize.isEmpty() ? layout.minimize.left() : !layout.close.isEmpty() ? layout.close.left() : bar.right;
  RECT label{bar.left + 4, bar.top, textRight - 2, bar.bottom};
  HGDIOBJ oldFont = SelectObject(dc, CaptionFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  DrawText(dc, text, -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  auto box = [&](const QRect& r, UINT kind, LRESULT hit, bool inactive) {
    if (r.isEmpty()) return;
    RECT rect = ToRect(r);
    const bool down = gPressed.hwnd == hwnd && gPressed.hit == hit && gPressed.down;
    DrawFrameControl(dc, &rect, DFC_CAPTION, kind | (down ? DFCS_PUSHED : 0) | (inactive ? DFCS_INACTIVE : 0));
  };
  box(layout.close, DFCS_CAPTIONCLOSE, HTCLOSE, false);
  box(layout.maximize, IsZoomed(hwnd) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX, HTMAXBUTTON, layout.maximizeInactive);
  box(layout.minimize, DFCS_CAPTIONMIN, HTMINBUTTON, layout.minimizeInactive);
  SelectClipRgn(dc, nullptr);
  DeleteObject(outside);
  DeleteObject(inside);
  ReleaseDC(hwnd, dc);
}

void TrackCaptionBox(WindowPeer* peer, LRESULT hit) {
  HWND hwnd = peer->Handle();
  const CaptionLayout layout = LayoutCaption(StyleOf(hwnd), static_cast<DWORD>(ExStyleOf(hwnd)), peer->size());
  if ((hit == HTMAXBUTTON && layout.maximizeInactive) || (hit == HTMINBUTTON && layout.minimizeInactive)) return;
  auto& state = InputState::Instance();
  // The window is looked up by handle each time, because messages handled during the loop may
  // destroy it; a destroyed window counts as not over the box.
  auto overBox = [&] {
    WindowPeer* live = PeerTable::Instance().Peek(hwnd);
    return live && CaptionBoxAt(layout, state.cursor - ScreenGeometry(live).topLeft()) == hit;
  };
  auto show = [&](bool down) {
    gPressed = Pressed{hwnd, hit, down};
    if (WindowPeer* live = PeerTable::Instance().Peek(hwnd)) PaintCaptionFrame(live);
  };
  show(true);
  SetCapture(hwnd);
  bool over = true;
  TrackWhileButtonDown(hwnd, [&] {
    if (overBox() == over) return;
    over = !over;
    show(over);
  }, {});
  // Asked again at release, as the pointer may have moved since the last callback.
  over = overBox();
  if (GetCapture() == hwnd) ReleaseCapture();
  // Cleared before the repaint below, which would otherwise draw the box still sunk.
  gPressed = Pressed{};
  if (!IsWindow(hwnd)) return;
  if (WindowPeer* live = PeerTable::Instance().Peek(hwnd)) PaintCaptionFrame(live);
  if (!over) return;
  const WPARAM command = hit == HTCLOSE ? SC_CLOSE : hit == HTMINBUTTON ? SC_MINIMIZE : IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE;
  // Sent last, since the window may be gone when this returns. The casts keep the low 16 bits, so
  // x = -5 travels as 0xFFFB.
  SendMessage(hwnd, WM_SYSCOMMAND, command, MAKELPARAM(static_cast<WORD>(state.cursor.x()), static_cast<WORD>(state.cursor.y())));
}

}  // namespace vs::ui
