/*
 * Enables or disables the controls inside a screen rectangle, and places a window at the mouse
 * cursor. The enabling calls go through one routine that stores its arguments in a file-wide state
 * and lets the enumeration callback test each descendant against it. Placing combines the cursor,
 * the work area of its monitor and a clamping step.
 */
#include "editor/kit/window_helpers.h"

#include <algorithm>

#include "ui/monitors.h"

namespace {

// The state of the call under way, read by the enumeration callback.
struct EnableState {
  RECT area;
  bool skipStandardIds;
  BOOL enable;
};
EnableState gEnable{};

BOOL CALLBACK EnableOne(HWND hwnd, LPARAM) {
  if (gEnable.skipStandardIds) {
    const auto id = GetWindowLongPtr(hwnd, GWLP_ID);
    // TRUE carries the enumeration on; FALSE would leave the remaining windows unvisited.
    if (id >= 1 && id <= 9) return TRUE;
  }
  RECT r{};
  if (GetWindowRect(hwnd, &r) && EnumChildHelper::Contains(gEnable.area, r)) EnableWindow(hwnd, gEnable.enable);
  return TRUE;
}

void Run(HWND parent, BOOL enable, RECT area, bool skip) {
  if (area.right - area.left <= 0 || area.bottom - area.top <= 0) GetWindowRect(parent, &area);
  // The corner test excludes the right and bottom edges. With the margin an area of 0 to 100
  // becomes -1 to 101, so a control whose right edge is 100 still counts.
  InflateRect(&area, 1, 1);
  // Must be filled before the enumeration, which runs the callback before it returns.
  gEnable = EnableState{area, skip, enable};
  EnumChildWindows(parent, &EnableOne, 0);
}

bool Inside(const RECT& area, LONG x, LONG y) { return x >= area.left && x < area.right && y >= area.top && y < area.bottom; }

}  // namespace

bool EnumChildHelper::Contains(const RECT& area, const RECT& w) {
  return Inside(area, w.left, w.top) && Inside(area, w.left, w.bottom) && Inside(area, w.right, w.top) &&
         Inside(area, w.right, w.bottom);
}

void EnumChildHelper::Enable(HWND parent, BOOL enable, int left, int top, int right, int bottom) {
  Run(parent, enable, RECT{left, top, right, bottom}, false);
}

void EnumChildHelper::EnableExceptIds(HWND parent, BOOL enable, int left, int top, int right, int bottom) {
  Run(parent, enable, RECT{left, top, right, bottom}, true);
}

POINT PlaceInside(POINT cursor, int w, int h, const RECT& work) {
  LONG x = cursor.x, y = cursor.y;
  // With a work area of 0 to 1920, a 300-wide window at x 1900 moves to 1620. One 2000 wide would
  // get -80, which the final max turns into 0, keeping its top-left corner visible.
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  return POINT{std::max(x, work.left), std::max(y, work.top)};
}

RECT WorkAreaAt(POINT point) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
  // Without monitor information, the primary monitor's work area serves instead.
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

BOOL PlaceWindowAtCursor(HWND hwnd) {
  POINT cursor{};
  RECT window{}, work{};
  GetCursorPos(&cursor);
  GetWindowRect(hwnd, &window);
  work = WorkAreaAt(cursor);
  const POINT at = PlaceInside(cursor, window.right - window.left, window.bottom - window.top, work);
  return SetWindowPos(hwnd, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE);
}
