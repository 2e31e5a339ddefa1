// A scroll-bar kit for a window's own bars: it takes over the window's procedure, keeps the bars'
// state in the window property "CoolSBSubclassPtr", lays the bars out in the non-client area, draws
// them (or lets the parent draw them through a custom-draw notification), hit-tests them and tracks
// the arrows, page areas and thumb with the mouse captured and auto-repeat timers, sending
// WM_HSCROLL and WM_VSCROLL to the window as the system's bars do.
#pragma once

#include "editor/kit/scrollkit/scroll_geometry.h"
#include "ui/controls.h"
#include "ui/gdi.h"

namespace scrollkit {

inline constexpr char kStateProperty[] = "CoolSBSubclassPtr";

// The custom-draw notification, sent to the parent with WM_NOTIFY.
inline constexpr UINT kCustomDraw = 0xF001;
inline constexpr DWORD kStagePrePaint = 0x00000001;
inline constexpr DWORD kStagePostPaint = 0x00000002;
inline constexpr DWORD kStageItemPrePaint = 0x00010001;
// Answers: the default drawing, or none (at the pre-paint stage: ask for every item instead).
inline constexpr LRESULT kDoDefault = 0;
inline constexpr LRESULT kSkipDefault = 4;
// Item states.
inline constexpr UINT kStateSelected = 0x01;
inline constexpr UINT kStateDisabled = 0x04;
inline constexpr UINT kStateHot = 0x40;
// The bar of the size box where both bars meet.
inline constexpr UINT kSizeBox = 3;

struct CustomDraw {
  NMHDR hdr;
  DWORD stage;
  HDC hdc;
  RECT rect;  // window coordinates
  UINT item;  // a Part
  UINT state;
  UINT bar;   // SB_HORZ, SB_VERT or kSizeBox
};

// Arrow flags of EnableScrollBar.
inline constexpr UINT kEnableBoth = 0;
inline constexpr UINT kDisableUp = 1;
inline constexpr UINT kDisableDown = 2;
inline constexpr UINT kDisableBoth = 3;

// Timers of the window that the kit uses while an arrow or page area is held.
inline constexpr UINT_PTR kRepeatTimer = 0xFFA1;
inline constexpr UINT kFirstRepeatMs = 300;
inline constexpr UINT kRepeatMs = 80;

inline constexpr int kDefaultWidth = 16;
inline constexpr int kDefaultMinThumb = 8;

// Takes over the window; FALSE for no window or one already taken. The window gives it up on
// WM_NCDESTROY or through Uninitialize.
BOOL Initialize(HWND hwnd);
BOOL Uninitialize(HWND hwnd);
bool IsInitialized(HWND hwnd);

// The bar calls of the system, for SB_HORZ, SB_VERT (and SB_BOTH where it makes sense).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max);
BOOL EnableScrollBar(HWND hwnd, int bar, UINT arrows);
// -1 restores the default (8 pixels).
BOOL SetMinThumbSize(HWND hwnd, int bar, int size);
// Arrow length and bar thickness; -1 keeps the default (the thickness, and 16 pixels).
BOOL SetSize(HWND hwnd, int bar, int arrowLength, int thickness);
// The arrow length and thickness in use.
BOOL GetSize(HWND hwnd, int bar, int* arrowLength, int* thickness);
// The bar's rectangle in window coordinates (from the window's top-left corner); empty when hidden.
BOOL GetBarRect(HWND hwnd, int bar, RECT* rect);
// The bar's parts along its length, with the thumb where a drag holds it.
BOOL GetLayout(HWND hwnd, int bar, Layout* layout);
// The part at a window point, and its bar; kNone off the bars.
Part HitTest(HWND hwnd, POINT windowPoint, int* bar);

}  // namespace scrollkit
