// Per-thread message queues: posting, sending, retrieving and dispatching window messages, waits
// on objects together with the queue, registered messages and timers. Works without a display.
//
// Every thread gets its queue on its first call here. Posted messages keep their order per queue;
// messages sent from other threads are delivered first, inside GetMessage, PeekMessage, WaitMessage
// and while the thread itself waits in SendMessage.
#pragma once

#include "kernel/errors.h"
#include "kernel/waitable.h"

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

// ---- Messages the headless layer generates or handles ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSELAST 0x020E
#define WM_USER 0x0400
#define WM_APP 0x8000

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))

// ---- PeekMessage ----
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---- Queue status bits (wake masks) ----
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// ---- MsgWaitForMultipleObjectsEx ----
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// ---- Timers ----
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Posts to the queue of the window's thread; a null window posts a thread message to the calling
// thread. Fails with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist (any more).
VS_API BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no queue.
VS_API BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
VS_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT is retrieved once the messages posted before it are gone.
VS_API void PostQuitMessage(int exitCode);

// Calls the window procedure on the window's thread and returns its result; from another thread it
// waits for the owner to process it, serving the messages sent to the waiting thread meanwhile.
// 0 with ERROR_INVALID_WINDOW_HANDLE when the window does not exist or is destroyed before replying.
VS_API LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
VS_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// `hwnd` filter: null for every message of the thread, (HWND)-1 for thread messages only, else
// that window and its children. Both range bounds 0 means every message. WM_QUIT passes the window
// filter. GetMessage returns 0 for WM_QUIT, -1 with the last error for a bad argument.
VS_API BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
VS_API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
VS_API BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
VS_API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits until the queue receives input the thread has not yet looked at.
VS_API BOOL WaitMessage();
// Posts the character messages of a key message; headless there are none (FALSE).
VS_API BOOL TranslateMessage(const MSG* msg);
VS_API BOOL TranslateMessageA(const MSG* msg);
// A WM_TIMER whose lParam is the TIMERPROC of a live timer of the thread calls that procedure.
VS_API LRESULT DispatchMessage(const MSG* msg);
VS_API LRESULT DispatchMessageA(const MSG* msg);

// Returns WAIT_OBJECT_0 + count when the queue holds input of `wakeMask`: input that arrived since
// the thread last looked at its queue, or with MWMO_INPUTAVAILABLE any input it holds.
VS_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                       DWORD wakeMask);
VS_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                                         DWORD flags);

// A message number in 0xC000..0xFFFF, the same for the same name (compared without case) in every
// process of the user and namespace.
VS_API UINT RegisterWindowMessage(LPCSTR name);
VS_API UINT RegisterWindowMessageA(LPCSTR name);

// A window timer is named by (window, id) and replaced when set again; a thread timer (null window)
// gets a new id unless `id` names an existing thread timer of the thread. WM_TIMER is generated
// only when no posted message is waiting, and at most one per timer is pending.
VS_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
VS_API BOOL KillTimer(HWND hwnd, UINT_PTR id);
