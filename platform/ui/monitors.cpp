/*
 * Answers Win32 screen questions from Qt's current screen list and keeps no copy of it, so a
 * screen that is added, moved or removed shows in the next call. A monitor handle is the QScreen
 * pointer itself: the MonitorFrom functions reduce their argument to a rectangle, FromArea picks a
 * screen for it, and GetMonitorInfo looks the handle up again before reading through it. Before a
 * Qt application object exists the calls answer 0, null or failure. Rectangles are converted
 * between Qt's form and RECT, whose right and bottom edges lie just outside the area.
 */
#include "ui/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <climits>

#include "kernel/errors.h"
#include "ui/default_processing.h"
#include "ui/ui_start.h"

using vs::kernel::Fail;

namespace {

// The far edges come from width and height because QRect::right() and bottom() name the last pixel
// inside. QRect(0, 0, 1024, 768) has right() 1023 but must become a RECT with right 1024.
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect PrimaryGeometry(bool work) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Qt can be running with no screen attached; a fixed size keeps callers from computing layouts
  // with zero widths.
  if (!screen) return QRect(0, 0, 1024, 768);
  return work ? screen->availableGeometry() : screen->geometry();
}

HMONITOR Handle(QScreen* screen) { return reinterpret_cast<HMONITOR>(screen); }

// Compares addresses against the live list and never dereferences `monitor`, so a handle kept
// after its screen was unplugged, or a made-up one, can be passed in.
QScreen* ScreenOf(HMONITOR monitor) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (Handle(screen) == monitor) return screen;
  }
  return nullptr;
}

// The screen meeting `area` most, else per `flags` the nearest, the primary one or none.
HMONITOR FromArea(const QRect& area, DWORD flags) {
  QScreen* best = nullptr;
  // Starting at 0 with a strict comparison means a screen that merely touches the area does not
  // count, and of two equal overlaps the one listed first wins.
  long long bestOverlap = 0, nearest = LLONG_MAX;
  QScreen* closest = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect meet = screen->geometry() & area;
    const long long overlap = meet.isEmpty() ? 0 : static_cast<long long>(meet.width()) * meet.height();
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = screen;
    }
    // Nearness is the squared distance between centres, not between edges, in 64 bits so that
    // far-apart coordinates do not overflow. Centres 300 and 400 apart give 250000.
    const QPoint d = screen->geometry().center() - area.center();
    const long long distance = static_cast<long long>(d.x()) * d.x() + static_cast<long long>(d.y()) * d.y();
    if (distance < nearest) {
      nearest = distance;
      closest = screen;
    }
  }
  if (best) return Handle(best);
  if (flags & MONITOR_DEFAULTTONEAREST) return Handle(closest);
  if (flags & MONITOR_DEFAULTTOPRIMARY) return Handle(QGuiApplication::primaryScreen());
  return nullptr;
}

}  // namespace

int GetSystemMetrics(int index) {
  if (!QGuiApplication::instance()) return 0;
  using namespace vs::ui;
  const QRect screen = PrimaryGeometry(false), work = PrimaryGeometry(true);
  // The virtual rectangle spans the whole desktop, so its left and top can be negative when a
  // screen sits left of or above the primary one.
  const QRect virtualScreen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry() : screen;
  switch (index) {
    case SM_CXSCREEN: return screen.width();
    case SM_CYSCREEN: return screen.height();
    case SM_CXVSCROLL: case SM_CYHSCROLL: return kScrollBarSize;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CYSMCAPTION: return kToolCaptionHeight;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return kDialogBorder;
    case SM_CXFRAME: case SM_CYFRAME: return kSizingBorder;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYMENU: return kMenuHeight;
    case SM_CXFULLSCREEN: return work.width();
    case SM_CYFULLSCREEN: return work.height() - kCaptionHeight;
    case SM_CXMIN: case SM_CXMINTRACK: return kMinTrackWidth;
    case SM_CYMIN: case SM_CYMINTRACK: return kMinTrackHeight;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    // The tracking and maximized sizes add a sizing border on both sides, as a window of that size
    // has its frame outside the visible area.
    case SM_CXMAXTRACK: return virtualScreen.width() + 2 * kSizingBorder;
    case SM_CYMAXTRACK: return virtualScreen.height() + 2 * kSizingBorder;
    case SM_CXMAXIMIZED: return work.width() + 2 * kSizingBorder;
    case SM_CYMAXIMIZED: return work.height() + 2 * kSizingBorder;
    case SM_XVIRTUALSCREEN: return virtualScreen.left();
    case SM_YVIRTUALSCREEN: return virtualScreen.top();
    case SM_CXVIRTUALSCREEN: return virtualScreen.width();
    case SM_CYVIRTUALSCREEN: return virtualScreen.height();
    case SM_CMONITORS: return static_cast<int>(QGuiApplication::screens().size());
    case SM_SWAPBUTTON: return 0;
    default: return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, PVOID param, UINT) {
  if (action != SPI_GETWORKAREA) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (!param) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (!QGuiApplication::instance()) return Fail<BOOL>(ERROR_NOT_SUPPORTED, FALSE);
  *static_cast<RECT*>(param) = ToRect(PrimaryGeometry(true));
  return TRUE;
}
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID param, UINT winIni) {
  return SystemParametersInfo(action, uiParam, param, winIni);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  if (!QGuiApplication::instance()) return nullptr;
  // A point becomes a 1 by 1 area, so its overlap is 1 on a screen that contains it and 0
  // elsewhere.
  return FromArea(QRect(point.x, point.y, 1, 1), flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return Fail<HMONITOR>(ERROR_INVALID_PARAMETER, nullptr);
  if (!QGuiApplication::instance()) return nullptr;
  return FromArea(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // Without a rectangle there is nothing to measure, so either default flag gives the primary
  // screen, nearest included.
  if (!GetWindowRect(hwnd, &r)) {
    return (flags & (MONITOR_DEFAULTTONEAREST | MONITOR_DEFAULTTOPRIMARY)) && QGuiApplication::instance()
               ? Handle(QGuiApplication::primaryScreen())
               : nullptr;
  }
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  // The size is checked before anything is written, so a caller that forgot to set `cbSize` gets
  // its structure back unchanged.
  if (!info || info->cbSize != sizeof(MONITORINFO)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  QScreen* screen = QGuiApplication::instance() ? ScreenOf(monitor) : nullptr;
  if (!screen) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  info->rcMonitor = ToRect(screen->geometry());
  info->rcWork = ToRect(screen->availableGeometry());
  info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) { return GetMonitorInfo(monitor, info); }
