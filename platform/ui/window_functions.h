// Visible windows: showing, placing, stacking, enabling, focus, activation, capture, the cursor,
// the keyboard state and the messages of input and of the non-client area.
//
// Visible windows live on the GUI thread (the thread that started the UI, ui/ui_start.h); these
// functions fail with ERROR_WINDOW_OF_OTHER_THREAD elsewhere, except where noted. Coordinates are
// screen pixels; a child's position is relative to its parent's client area.
#pragma once

#include "ui/geometry.h"
#include "user/windows.h"

// ---- Messages of visible windows ----
#define WM_SETREDRAW 0x000B
// The desktop session's end: each top-level window is asked (TRUE lets the session end), then told
// whether it ends. lParam of both: ENDSESSION_ flags.
#define WM_QUERYENDSESSION 0x0011
#define WM_ENDSESSION 0x0016
#define ENDSESSION_CLOSEAPP 0x00000001
#define ENDSESSION_LOGOFF 0x80000000
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_CONTEXTMENU 0x007B
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_CAPTURECHANGED 0x0215
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232

#define WHEEL_DELTA 120

// Mouse key flags in wParam.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ---- Hit-test codes ----
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20
#define HTHELP 21

// ---- More window styles ----
#define WS_MINIMIZE 0x20000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_CHILDWINDOW WS_CHILD
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_NOACTIVATE 0x08000000L

// ---- ShowWindow ----
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// ---- SetWindowPos ----
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

// ---- WM_ACTIVATE and WM_MOUSEACTIVATE ----
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// ---- WM_SYSCOMMAND ----
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// ---- GetWindow ----
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ---- Virtual keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F6 0x75
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;

struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};
using LPNCCALCSIZE_PARAMS = NCCALCSIZE_PARAMS*;

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
using LPMINMAXINFO = MINMAXINFO*;

struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
using LPWINDOWPLACEMENT = WINDOWPLACEMENT*;

// Showing and placing. ShowWindow answers whether the window was visible before.
VS_API BOOL ShowWindow(HWND hwnd, int command);
VS_API BOOL IsWindowVisible(HWND hwnd);
VS_API BOOL IsIconic(HWND hwnd);
VS_API BOOL IsZoomed(HWND hwnd);
// Sends WM_WINDOWPOSCHANGING (which may change the request), applies it, recomputes the client area
// with WM_NCCALCSIZE after a size change, then sends WM_WINDOWPOSCHANGED (by default WM_MOVE and
// WM_SIZE).
VS_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
VS_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
VS_API BOOL BringWindowToTop(HWND hwnd);
VS_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
VS_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// The window rectangle in screen coordinates; the client rectangle from (0, 0).
VS_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
VS_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
VS_API BOOL ClientToScreen(HWND hwnd, LPPOINT point);
VS_API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Null stands for the screen. Answers the offset moved by, packed as MAKELONG(dx, dy).
VS_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The window rectangle a client rectangle needs with the given styles.
VS_API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
VS_API BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

// The tree: children in z-order, topmost first.
VS_API HWND GetWindow(HWND hwnd, UINT command);
VS_API HWND GetTopWindow(HWND hwnd);
// Calls `proc` for every descendant of `parent` (children before their own children, each level in
// z-order) until it answers FALSE; the tree is taken before the first call.
VS_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
VS_API BOOL IsChild(HWND parent, HWND hwnd);
VS_API HWND GetDesktopWindow();
// The deepest visible, enabled window at a screen point; ChildWindowFromPoint looks only at the
// window and its direct children, in client coordinates.
VS_API HWND WindowFromPoint(POINT point);
VS_API HWND ChildWindowFromPoint(HWND parent, POINT point);

// Enabling sends WM_ENABLE; a disabled window gets no mouse or keyboard input and loses the focus.
VS_API BOOL EnableWindow(HWND hwnd, BOOL enable);
VS_API BOOL IsWindowEnabled(HWND hwnd);

// The focus: WM_KILLFOCUS to the old window naming the new one, then WM_SETFOCUS to the new one
// naming the old. Answers the previous focus window.
VS_API HWND SetFocus(HWND hwnd);
VS_API HWND GetFocus();
// Activation of a top-level window: WM_NCACTIVATE and WM_ACTIVATE to the old and the new one.
VS_API HWND SetActiveWindow(HWND hwnd);
VS_API HWND GetActiveWindow();
// The window's owned pop-up that was active last, when it still is a visible, enabled window;
// else the window itself.
VS_API HWND GetLastActivePopup(HWND hwnd);
VS_API BOOL SetForegroundWindow(HWND hwnd);
VS_API HWND GetForegroundWindow();

// Capture: the mouse messages go to the window whatever is under the cursor; the window that loses
// it gets WM_CAPTURECHANGED.
VS_API HWND SetCapture(HWND hwnd);
VS_API BOOL ReleaseCapture();
VS_API HWND GetCapture();

// The cursor position as the last input reported it (or as set), kept inside the clip rectangle.
VS_API BOOL GetCursorPos(LPPOINT point);
VS_API BOOL SetCursorPos(int x, int y);
// Null frees the cursor.
VS_API BOOL ClipCursor(LPCRECT rect);
VS_API BOOL GetClipCursor(LPRECT rect);
VS_API DWORD GetMessagePos();
VS_API LONG GetMessageTime();
VS_API UINT GetDoubleClickTime();

// The keyboard state as the input delivered so far reported it: high bit down, low bit toggled.
VS_API SHORT GetKeyState(int virtualKey);
// The modifiers held when a key-down taken from the queue was pressed, which later input may have
// released by the time it is handled; for other messages, the current ones.
VS_API void GetKeyMessageModifiers(const MSG* msg, BOOL* shift, BOOL* control, BOOL* alt);
VS_API SHORT GetAsyncKeyState(int virtualKey);
VS_API BOOL GetKeyboardState(BYTE* state);

// Window properties: named values per window, gone with the window. Any thread.
VS_API BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
VS_API HANDLE GetProp(HWND hwnd, LPCSTR name);
VS_API HANDLE RemoveProp(HWND hwnd, LPCSTR name);
VS_API BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
VS_API HANDLE GetPropA(HWND hwnd, LPCSTR name);
VS_API HANDLE RemovePropA(HWND hwnd, LPCSTR name);
