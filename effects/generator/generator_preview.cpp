/*
 * Paints the preview by letting GDI scale a fixed logical picture to the window. WM_PAINT leads to
 * Draw, which lays down the ground and guide lines, converts the pixel columns to logical x, has
 * Curve fill in the heights and joins the points. Repaint invalidates the window so that this path
 * runs again.
 */
#include "effects/generator/generator_preview.h"

#include "effects/framework/page_support.h"
#include "ui/paint.h"

namespace {
constexpr COLORREF kGrid = RGB(169, 145, 221);
constexpr COLORREF kCurve = RGB(45, 45, 45);
constexpr int kLogicalWidth = 1256;
}  // namespace

void GeneratorPreview::Draw(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const RECT client{0, 0, width, height};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int oldMode = SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, kLogicalWidth, 200, nullptr);
  // The origin at mid-height and the negative extent turn y upwards: at height 80, logical 100
  // lands on 40 - 40 = 0 and -100 on 40 + 40 = 80.
  SetViewportOrgEx(dc, 0, height / 2, nullptr);
  SetViewportExtEx(dc, width, -height, nullptr);

  LOGBRUSH brush{BS_SOLID, kGrid, 0};
  HPEN grid = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 3, &brush, 0, nullptr);
  HGDIOBJ oldPen = SelectObject(dc, grid);
  for (int y : {100, 0, -100}) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, kLogicalWidth, y);
  }

  std::vector<POINT> points(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) points[static_cast<size_t>(x)] = POINT{x, 0};
  DPtoLP(dc, points.data(), width);
  // Heights start at 0, so an entry that Curve leaves alone lies on the middle guide line.
  std::vector<LONG> xs(points.size()), ys(points.size(), 0);
  for (size_t i = 0; i < points.size(); ++i) xs[i] = points[i].x;
  Curve(xs, ys);
  for (size_t i = 0; i < points.size(); ++i) points[i].y = ys[i];
  HPEN curve = CreatePen(PS_SOLID, 1, kCurve);
  SelectObject(dc, curve);
  Polyline(dc, points.data(), width);
  // A pen cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, oldPen);
  DeleteObject(curve);
  DeleteObject(grid);
  SetMapMode(dc, oldMode);
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

void GeneratorPreview::Repaint() {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

LRESULT GeneratorPreview::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallOldWndProc(window, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc) {
    RECT client{};
    GetClientRect(window, &client);
    Draw(dc, client.right - client.left, client.bottom - client.top);
    EndPaint(window, &ps);
  }
  return 0;
}

