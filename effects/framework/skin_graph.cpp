/*
 * Lets a derived graph paint on WM_PAINT before the window's own procedure sees the message, and
 * offers it a buffered way to do so.
 */
#include "effects/framework/skin_graph.h"

namespace vs::fx {

LRESULT SkinGraph::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) OnPaint(window);
  return CallOldWndProc(window, message, wParam, lParam);
}

void SkinGraph::PaintBuffered(HWND window, const std::function<void(HDC, const RECT&)>& draw) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetBkColor(memory, GetSysColor(COLOR_BTNFACE));
    // With no text, ETO_OPAQUE just fills the rectangle with the background colour set above.
    ExtTextOut(memory, 0, 0, ETO_OPAQUE, &ps.rcPaint, nullptr, 0, nullptr);
    draw(memory, client);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, client.right, client.bottom, memory, ps.rcPaint.left, ps.rcPaint.top,
           SRCCOPY);
    // The bitmap must leave the context before it is deleted, as a selected bitmap cannot be.
    SelectObject(memory, old);
  } else {
    draw(dc, client);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  EndPaint(window, &ps);
}

}  // namespace vs::fx
