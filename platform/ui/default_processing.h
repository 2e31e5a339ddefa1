// DefaultWindowProc's part for visible windows: the standard frame, hit testing, the non-client
// mouse, moving and sizing, activation, cursors and painting (inside the layer only).
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <functional>

#include "ui/window_functions.h"

namespace vs::ui {

class WindowPeer;

// Metrics of the standard frame, in pixels.
inline constexpr int kCaptionHeight = 20;
inline constexpr int kToolCaptionHeight = 16;
inline constexpr int kMenuHeight = 20;
inline constexpr int kSizingBorder = 4;
inline constexpr int kDialogBorder = 3;
inline constexpr int kScrollBarSize = 17;
inline constexpr int kMinTrackWidth = 112;
inline constexpr int kMinTrackHeight = 27;

// The modal loop of a press the window tracks with the mouse captured: `moved` hears each of the
// window's WM_MOUSEMOVE, and the loop ends with the button's release or when `key` (if any)
// answers true for a WM_KEYDOWN; other messages are dispatched.
void TrackWhileButtonDown(HWND hwnd, const std::function<void()>& moved, const std::function<bool(const MSG&)>& key);
// The non-client margins of the standard frame for the styles.
QMargins DefaultFrame(LONG style, DWORD exStyle, bool menu);
// After WM_CREATE: the client area from WM_NCCALCSIZE, WM_SIZE and WM_MOVE, and showing the window.
void FinishCreation(WindowPeer* peer);
// Asks WM_NCCALCSIZE for the client area of the current window rectangle.
void RecalcFrame(WindowPeer* peer);
// A top-level window moved or sized by the window manager: the new client area, then
// WM_WINDOWPOSCHANGED (and so WM_MOVE / WM_SIZE) as if SetWindowPos had done it.
void ReportOutsidePlacement(WindowPeer* peer);
// The window's rectangle in its parent's client coordinates (screen for a top-level window).
QRect RectInParent(const WindowPeer* peer);
// Fills the defaults and sends WM_GETMINMAXINFO.
MINMAXINFO QueryMinMaxInfo(WindowPeer* peer);
bool DefaultWindowProcessing(WindowPeer* peer, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// TranslateMessage: posts the characters of a key message the layer delivered.
bool TranslateKeyMessage(const MSG& msg);
// The deepest enabled window at a screen point, null for none.
HWND WindowAtPoint(const QPoint& screen);
// The work area of the screen holding `point`.
QRect WorkAreaAt(const QPoint& point);

}  // namespace vs::ui
