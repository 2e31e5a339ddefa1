/*
 * Draws a bitmap resource at a window's left edge and switches controls on or off by area.
 * BitmapPad answers WM_PAINT with the drawing helper and leaves other messages to the previous
 * procedure, so the background is erased before the bitmap is combined with it. The enabling
 * helper passes one request on its stack through the enumeration, which ends before it returns.
 */
#include "effects/framework/page_support.h"

#include "kernel/resources.h"
#include "ui/geometry.h"
#include "ui/image_list.h"
#include "user/windows.h"

BOOL DrawBitmapCentered(HWND window, HDC dc, int bitmapId) {
  auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(window, GWLP_HINSTANCE));
  HBITMAP bitmap = LoadBitmap(module, MAKEINTRESOURCE(bitmapId));
  if (!bitmap) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BITMAP info{};
  GetObject(bitmap, sizeof info, &info);
  RECT client{};
  GetClientRect(window, &client);
  // A client area 20 high puts a 16-high bitmap at 2 and a 30-high one at -5.
  const int y = client.top + (client.bottom - client.top - info.bmHeight) / 2;
  BitBlt(dc, client.left, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCAND);
  // A bitmap still selected into a DC cannot be deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return TRUE;
}

namespace {

struct EnableRequest {
  RECT area;
  BOOL enable;
};

BOOL CALLBACK EnableInside(HWND child, LPARAM param) {
  const auto* request = reinterpret_cast<const EnableRequest*>(param);
  RECT r{};
  GetWindowRect(child, &r);
  const POINT corners[4] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.top}, {r.right, r.bottom}};
  bool inside = true;
  for (const POINT& p : corners) inside = inside && PtInRect(&request->area, p);
  if (inside) EnableWindow(child, request->enable);
  // Always on to the next child.
  return TRUE;
}

}  // namespace

BOOL EnableControlsInRect(HWND parent, BOOL enable, int left, int top, int right, int bottom) {
  EnableRequest request{{left, top, right, bottom}, enable};
  if (IsRectEmpty(&request.area)) GetWindowRect(parent, &request.area);
  // PtInRect leaves out the right and bottom edges; grown from 50 to 51, the area takes a child
  // whose right edge is 50.
  InflateRect(&request.area, 1, 1);
  return EnumChildWindows(parent, &EnableInside, reinterpret_cast<LPARAM>(&request));
}

LRESULT BitmapPad::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallOldWndProc(window, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    DrawBitmapCentered(window, dc, bitmapId_);
    EndPaint(window, &ps);
  }
  return 0;
}
