// Window classes, window handles and window procedures.
//
// Window handles live in the layer's handle table (CloseHandle refuses them). Headless, every window
// is a message-only window owned by the thread that created it; when the UI layer has installed its
// event-loop hook (user/event_loop_hook.h) it takes over the creation of windows that are not
// message-only. When a thread ends, its windows stop existing without further messages. Data slots
// are pointer-wide: GetWindowLong and GetWindowLongPtr read the same slot, and extra bytes are
// addressed by offsets in steps of 4, each step one slot.
#pragma once

#include "user/messages.h"

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))

#define MAKEINTATOM(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

// ---- Class styles ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// ---- Window styles ----
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ---- Get/SetWindowLong(Ptr) indices ----
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

// Dialog slots in the window's extra bytes: the result, the dialog procedure and the user slot.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 4
#define DWLP_USER 8
#define DLGWINDOWEXTRA 30

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
using WNDCLASSA = WNDCLASS;
using LPWNDCLASS = WNDCLASS*;
using LPWNDCLASSA = WNDCLASS*;

struct WNDCLASSEX {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
using WNDCLASSEXA = WNDCLASSEX;
using LPWNDCLASSEX = WNDCLASSEX*;
using LPWNDCLASSEXA = WNDCLASSEX*;

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCTA = CREATESTRUCT;
using LPCREATESTRUCT = CREATESTRUCT*;
using LPCREATESTRUCTA = CREATESTRUCT*;

// Class names compare without case. A class of the given instance is found first, then a global
// class, then a class of any instance (callers pass null and the executable's handle alike).
// Classes can be unregistered only once they have no windows (ERROR_CLASS_HAS_WINDOWS).
VS_API ATOM RegisterClass(const WNDCLASS* wc);
VS_API ATOM RegisterClassA(const WNDCLASS* wc);
VS_API ATOM RegisterClassEx(const WNDCLASSEX* wc);
VS_API ATOM RegisterClassExA(const WNDCLASSEX* wc);
VS_API BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
VS_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
VS_API BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc);
VS_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc);
VS_API BOOL GetClassInfoEx(HINSTANCE instance, LPCSTR className, LPWNDCLASSEX wc);
VS_API BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEX wc);

// Sends WM_NCCREATE then WM_CREATE with a CREATESTRUCT; FALSE from the first or -1 from the second
// destroys the window and returns null.
VS_API HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
VS_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window and then to its children, destroys the children, then sends
// WM_NCDESTROY. Only the owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
VS_API BOOL DestroyWindow(HWND hwnd);
VS_API BOOL IsWindow(HWND hwnd);
VS_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
VS_API HWND GetParent(HWND hwnd);
// Calls `callback` for each top-level window of the process (the only windows there are here) until
// it returns FALSE; TRUE when every window was visited.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
VS_API BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// The window's class name, cut to `size` - 1 characters and terminated; its length, 0 on failure.
VS_API int GetClassNameA(HWND hwnd, LPSTR name, int size);
VS_API int GetClassName(HWND hwnd, LPSTR name, int size);
// A null parent makes the window top-level, HWND_MESSAGE message-only. Returns the previous parent,
// or HWND_MESSAGE for a window that had none (null means failure); a window cannot become its own
// descendant (ERROR_INVALID_PARAMETER).
VS_API HWND SetParent(HWND child, HWND newParent);

VS_API LONG GetWindowLong(HWND hwnd, int index);
VS_API LONG GetWindowLongA(HWND hwnd, int index);
VS_API LONG SetWindowLong(HWND hwnd, int index, LONG value);
VS_API LONG SetWindowLongA(HWND hwnd, int index, LONG value);
VS_API LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
VS_API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
VS_API LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
VS_API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);

// The window text, through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH (so controls answer with
// their own text). GetWindowText copies at most maxCount - 1 bytes, cut on a whole character, and
// answers the bytes copied.
VS_API BOOL SetWindowText(HWND hwnd, LPCSTR text);
VS_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
VS_API int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount);
VS_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount);
VS_API int GetWindowTextLength(HWND hwnd);
VS_API int GetWindowTextLengthA(HWND hwnd);

// WM_NCCREATE stores the window text and answers TRUE; WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH
// keep and answer it; WM_CLOSE destroys the window; everything else answers 0.
VS_API LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
