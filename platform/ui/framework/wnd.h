// The window object of the framework: a C++ object attached to a window handle, whose messages go
// through the class's message map before the window's default processing.
#pragma once

#include "ui/cursors.h"
#include "ui/framework/cmd_target.h"
#include "ui/framework/gdi_wrappers.h"
#include "ui/gdi.h"
#include "ui/menus.h"
#include "ui/paint.h"
#include "ui/window_functions.h"
#include "kernel/resources.h"
#include "user/ui_forwarders.h"

class CFrameWnd;
class CMenu;

// Lifetime rule: destroying the window does not delete the object unless PostNcDestroy does so,
// but deleting the object destroys its window. An object serves one window at a time and can be
// attached again after Detach or WM_NCDESTROY.
class VS_PLATFORM_API CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;
  // Two objects holding the same handle would each try to destroy the window and erase its map
  // entry, so copying is ruled out.
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Null before creation or attaching and again after the last message. Assigning it directly
  // bypasses the handle map, so the window would not find this object; use Attach and Detach.
  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return this ? m_hWnd : nullptr; }
  operator HWND() const { return GetSafeHwnd(); }

  // The object attached to the window, or null (FromHandle of a window without one also null).
  static CWnd* FromHandlePermanent(HWND hwnd);
  // Makes no temporary object for a foreign window, so callers must expect null for every window
  // that has no object attached.
  static CWnd* FromHandle(HWND hwnd) { return FromHandlePermanent(hwnd); }
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Puts the window's messages through this object; the previous procedure does the default.
  BOOL SubclassWindow(HWND hwnd);
  // FALSE when parent is null, has no such direct child, or this object already has a window.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Class name null: the framework's default class. The object is attached before WM_NCCREATE.
  virtual BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU idOrMenu, void* param = nullptr);
  // Forwards to the virtual overload, so overriding that one covers both. A derived class that
  // declares only one CreateEx hides the other by name unless it adds a using declaration.
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, void* param = nullptr);
  // Always adds WS_CHILD to the style; use CreateEx for popup and overlapped windows.
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, void* context = nullptr);
  virtual BOOL DestroyWindow();
  // Runs before the window exists, so m_hWnd is still null for a new object. Returning FALSE
  // cancels the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // After the last message (WM_NCDESTROY); windows that own themselves delete themselves here.
  virtual void PostNcDestroy() {}
  // The base version claims no message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // An override sees every message of the attached window ahead of the message map, and should
  // pass on what it does not handle to keep map and default processing working.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // TRUE means handled, with the answer in result; FALSE sends the message on to DefWindowProc.
  // The result pointer must be valid here, unlike in OnChildNotify.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A parent offers a child's WM_NOTIFY and WM_COMMAND notification to the child first; TRUE
  // when the child handled it (the parent's own map is then skipped). `result` may be null.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The ON_NOTIFY_REFLECT and ON_CONTROL_REFLECT entries of this window's map.
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual CFrameWnd* GetParentFrame() const;
  CFrameWnd* GetTopLevelFrame() const;
  // Only classes derived from CFrameWnd may answer TRUE: GetParentFrame and GetTopLevelFrame cast
  // to CFrameWnd on the strength of this answer, without a further check.
  virtual BOOL IsFrameWnd() const { return FALSE; }
  // Calls the default for the message being handled.
  LRESULT Default();

  // Updates of command UI for child windows that are bars (tool bars, status bars).
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) { (void)target; (void)disableIfNoHandler; }

  // ---- Wrappers of the window functions ----
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Returns before the message is handled, so whatever wParam or lParam point to must outlive this
  // call; SendMessage waits for the answer.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // A parent gets the message before its own children do. With deep FALSE only the direct children
  // are reached.
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);
  void SetWindowText(const char* text);
  // The max counts the terminating null, so a buffer of 5 holds at most 4 characters of text.
  int GetWindowText(char* buffer, int max) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // FALSE means the style was already as asked, in which case swpFlags are not applied either.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int id);
  // Null when the child is missing and also when it exists without an object; GetDlgItemHwnd tells
  // the two apart.
  CWnd* GetDlgItem(int id) const;
  HWND GetDlgItemHwnd(int id) const;
  CWnd* GetParent() const;
  CWnd* SetParent(CWnd* parent);
  CWnd* GetOwner() const;
  // Stores a plain pointer that is neither owned nor cleared when the owner goes away. The owner
  // must outlive this window or be reset to null first.
  void SetOwner(CWnd* owner) { owner_ = owner; }
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT rect) const;
  void GetClientRect(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
  void UpdateWindow();
  // The default flags include RDW_UPDATENOW, so the window is painted before the call returns
  // rather than at the next WM_PAINT.
  BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetActiveWindow();
  BOOL SetForegroundWindow();
  void BringWindowToTop();
  CWnd* SetCapture();
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  HMENU GetMenu() const;
  BOOL SetMenu(HMENU menu);
  void DrawMenuBar();
  BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
  CWnd* GetWindow(UINT command) const;
  BOOL IsChild(const CWnd* wnd) const;
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  // Moves the child bars to the edges and the rest (idLeftOver) into what remains.
  void RepositionBars(UINT first, UINT last, UINT idLeftOver, UINT flags = 0, LPRECT clientOut = nullptr,
                      LPCRECT clientIn = nullptr);

  // ---- Handlers of the window messages (ON_WM_ entries) ----
  int OnCreate(LPCREATESTRUCT cs);
  // These handlers are not virtual. A derived class declares one with the same name and lists the
  // matching ON_WM_ macro in its message map; without the map entry its version is not called for
  // the message.
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  void OnTimer(UINT_PTR id);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnShowWindow(BOOL show, UINT status);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnActivateApp(BOOL active, DWORD threadId);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnInitMenu(HMENU menu);
  void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnHScroll(UINT code, UINT pos, HWND bar);
  void OnVScroll(UINT code, UINT pos, HWND bar);
  void OnNcLButtonDown(UINT hitTest, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnDropFiles(HANDLE drop);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL ending);
  void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* focus);
  void OnDestroyClipboard();
  void OnSysCommand(UINT id, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

 public:
  // The message being handled (for Default).
  struct CurrentMessage {
    // Raw parameters, kept as they arrived and not as the crackers convert them.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // Refers to the thread's live record, which changes with every dispatch. Copy it if it is needed
  // beyond the current handler.
  static const CurrentMessage& GetCurrentMessage();
  // The window procedure of framework windows.
  static LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The framework's window classes, registered on first use.
  static const char* DefaultClass();
  // Compares handles, not what they show: two brushes of the same colour give two classes. The
  // handles go into the class, so they must stay valid as long as its windows use them.
  static const char* RegisterClassOnce(UINT style, HCURSOR cursor, HBRUSH background, HICON icon);
  // The procedure the window had before SubclassWindow. Null for windows of framework classes,
  // whose default is then the system's DefWindowProc.
  WNDPROC m_pfnSuper = nullptr;

 private:
  // Null means that GetOwner answers with the parent.
  CWnd* owner_ = nullptr;
};

// ---- Window message crackers for ON_WM_ entries ----
namespace vs::fw {
// Passes the handler's own answer on, since -1 from WM_CREATE makes the system abandon the
// creation. Crackers for messages without a meaningful answer return 0 instead.
struct CrackCreate {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM, LPARAM lp) { return (t->*f)(reinterpret_cast<LPCREATESTRUCT>(lp)); }
};
struct CrackVoid {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM, LPARAM) { (t->*f)(); return 0; }
};
// The width is in the low word and the height in the high word: lParam 0x02580320 gives 800 by
// 600.
struct CrackSize {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<UINT>(wp), GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0; }
};
// The coordinates are read as signed words, because a window can lie left of or above the primary
// screen: lParam 0x0014FFF6 gives x = -10 and y = 20.
struct CrackMove {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM, LPARAM lp) { (t->*f)(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0; }
};
struct CrackTimer {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(static_cast<UINT_PTR>(wp)); return 0; }
};
// Serves both focus messages, as wParam names the other window in each: the one losing the focus
// or the one gaining it. The handler gets null when that window has no object.
struct CrackFocus {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); return 0; }
};
struct CrackShow {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<BOOL>(wp), static_cast<UINT>(lp)); return 0; }
};
// The low word of wParam is the activation state and the high word tells whether the window is
// minimized; the other window may come through as null.
struct CrackActivate {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    (t->*f)(LOWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)), HIWORD(wp) != 0);
    return 0;
  }
};
struct CrackActivateApp {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<BOOL>(wp), static_cast<DWORD>(lp)); return 0; }
};
// The handler answers by changing the structure it is given; the return value carries nothing.
struct CrackMinMax {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM, LPARAM lp) { (t->*f)(reinterpret_cast<MINMAXINFO*>(lp)); return 0; }
};
struct CrackInitMenu {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(reinterpret_cast<HMENU>(wp)); return 0; }
};
// The low word of lParam is the popup's position in its parent menu, the high word is nonzero for
// the system menu.
struct CrackInitMenuPopup {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    (t->*f)(reinterpret_cast<HMENU>(wp), LOWORD(lp), HIWORD(lp) != 0);
    return 0;
  }
};
// The point is in screen coordinates. When the menu was asked for from the keyboard lParam is -1,
// so handlers must not take the point as a real position.
struct CrackContextMenu {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), CPoint(lp)); return 0; }
};
// Key state flags and a point in client coordinates.
struct CrackMouse {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<UINT>(wp), CPoint(lp)); return 0; }
};
// The high word of wParam is a signed distance: 0xFF880000 gives -120, one notch towards the user.
// The point is in screen coordinates, unlike those of the button messages.
struct CrackWheel {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    return (t->*f)(GET_KEYSTATE_WPARAM(wp), GET_WHEEL_DELTA_WPARAM(wp), CPoint(lp));
  }
};
// The low word of lParam is the repeat count, the high word the scan code and state bits. For
// lParam 0xC01E0001 the handler gets repeat 1 and flags 0xC01E, whose top bit marks a key being
// released.
struct CrackKey {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    (t->*f)(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    return 0;
  }
};
// The position has only 16 bits here, so it ends at 65535; longer ranges need the position asked
// from the scroll bar. The bar handle is null for the window's own scroll bars.
struct CrackScroll {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    (t->*f)(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
    return 0;
  }
};
// Same unpacking as CrackMouse but another meaning: wParam is a hit-test code and the point is in
// screen coordinates.
struct CrackNcMouse {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<UINT>(wp), CPoint(lp)); return 0; }
};
// The answer is returned because TRUE says the cursor has been set and stops further processing.
struct CrackSetCursor {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    return (t->*f)(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(lp), HIWORD(lp));
  }
};
struct CrackDrop {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(reinterpret_cast<HANDLE>(wp)); return 0; }
};
// For messages that carry no parameters but need an answer; FALSE to WM_QUERYENDSESSION objects to
// ending the session.
struct CrackBoolVoid {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM, LPARAM) { return (t->*f)(); }
};
struct CrackEndSession {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(wp != 0); return 0; }
};
struct CrackMdiActivate {
  // Sent to the child being deactivated and to the one activated: wParam the first, lParam the second.
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) {
    // The message names the deactivated child first while the handler takes the activated one
    // first, so the two change places. Comparing with the receiver's own handle tells it which
    // side it is on.
    HWND deactivated = reinterpret_cast<HWND>(wp), activated = reinterpret_cast<HWND>(lp);
    (t->*f)(activated == t->m_hWnd, CWnd::FromHandle(activated), CWnd::FromHandle(deactivated));
    return 0;
  }
};
// The window is the one that caused the palette change, which can be the receiver itself; a
// handler that realizes its palette must test for that or it would trigger the message again.
struct CrackPalette {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) { (t->*f)(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); return 0; }
};
// The command is passed on unmasked. The system uses its low four bits, so compare id & 0xFFF0:
// 0xF012 then matches SC_MOVE, 0xF010.
struct CrackSysCommand {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM lp) { (t->*f)(static_cast<UINT>(wp), lp); return 0; }
};
struct CrackEraseBkgnd {
  template <class T, class F>
  static LRESULT Call(T* t, F f, WPARAM wp, LPARAM) {
    // The wrapper lives only for this call, so a handler must not keep the pointer.
    CDC dc;
    dc.Attach(reinterpret_cast<HDC>(wp));
    const LRESULT r = (t->*f)(&dc);
    // The device context belongs to the sender of the message. It is let go before dc is
    // destroyed, so the wrapper no longer holds it then.
    dc.Detach();
    return r;
  }
};
}  // namespace vs::fw

// Works only inside a message map, where ThisClass names the class being mapped. Since
// &ThisClass::fn is looked up there, a handler declared in that class is taken ahead of CWnd's,
// and one whose parameters do not fit the cracker fails to compile.
#define VS_FW_WM(message, fn, cracker) VS_FW_ENTRY(Message, message, 0, 0, nullptr, (&::vs::fw::ThunkWm<ThisClass, &ThisClass::fn, ::vs::fw::cracker>))
#define ON_WM_CREATE() VS_FW_WM(WM_CREATE, OnCreate, CrackCreate)
#define ON_WM_DESTROY() VS_FW_WM(WM_DESTROY, OnDestroy, CrackVoid)
#define ON_WM_NCDESTROY() VS_FW_WM(WM_NCDESTROY, OnNcDestroy, CrackVoid)
#define ON_WM_CLOSE() VS_FW_WM(WM_CLOSE, OnClose, CrackVoid)
#define ON_WM_PAINT() VS_FW_WM(WM_PAINT, OnPaint, CrackVoid)
#define ON_WM_ERASEBKGND() VS_FW_WM(WM_ERASEBKGND, OnEraseBkgnd, CrackEraseBkgnd)
#define ON_WM_SIZE() VS_FW_WM(WM_SIZE, OnSize, CrackSize)
#define ON_WM_MOVE() VS_FW_WM(WM_MOVE, OnMove, CrackMove)
#define ON_WM_TIMER() VS_FW_WM(WM_TIMER, OnTimer, CrackTimer)
#define ON_WM_SETFOCUS() VS_FW_WM(WM_SETFOCUS, OnSetFocus, CrackFocus)
#define ON_WM_KILLFOCUS() VS_FW_WM(WM_KILLFOCUS, OnKillFocus, CrackFocus)
#define ON_WM_SHOWWINDOW() VS_FW_WM(WM_SHOWWINDOW, OnShowWindow, CrackShow)
#define ON_WM_ACTIVATE() VS_FW_WM(WM_ACTIVATE, OnActivate, CrackActivate)
#define ON_WM_ACTIVATEAPP() VS_FW_WM(WM_ACTIVATEAPP, OnActivateApp, CrackActivateApp)
#define ON_WM_GETMINMAXINFO() VS_FW_WM(WM_GETMINMAXINFO, OnGetMinMaxInfo, CrackMinMax)
#define ON_WM_INITMENU() VS_FW_WM(WM_INITMENU, OnInitMenu, CrackInitMenu)
#define ON_WM_INITMENUPOPUP() VS_FW_WM(WM_INITMENUPOPUP, OnInitMenuPopup, CrackInitMenuPopup)
#define ON_WM_CONTEXTMENU() VS_FW_WM(WM_CONTEXTMENU, OnContextMenu, CrackContextMenu)
#define ON_WM_MOUSEMOVE() VS_FW_WM(WM_MOUSEMOVE, OnMouseMove, CrackMouse)
#define ON_WM_LBUTTONDOWN() VS_FW_WM(WM_LBUTTONDOWN, OnLButtonDown, CrackMouse)
#define ON_WM_LBUTTONUP() VS_FW_WM(WM_LBUTTONUP, OnLButtonUp, CrackMouse)
#define ON_WM_LBUTTONDBLCLK() VS_FW_WM(WM_LBUTTONDBLCLK, OnLButtonDblClk, CrackMouse)
#define ON_WM_RBUTTONDOWN() VS_FW_WM(WM_RBUTTONDOWN, OnRButtonDown, CrackMouse)
#define ON_WM_RBUTTONUP() VS_FW_WM(WM_RBUTTONUP, OnRButtonUp, CrackMouse)
#define ON_WM_MOUSEWHEEL() VS_FW_WM(WM_MOUSEWHEEL, OnMouseWheel, CrackWheel)
#define ON_WM_KEYDOWN() VS_FW_WM(WM_KEYDOWN, OnKeyDown, CrackKey)
#define ON_WM_KEYUP() VS_FW_WM(WM_KEYUP, OnKeyUp, CrackKey)
#define ON_WM_CHAR() VS_FW_WM(WM_CHAR, OnChar, CrackKey)
#define ON_WM_HSCROLL() VS_FW_WM(WM_HSCROLL, OnHScroll, CrackScroll)
#define ON_WM_VSCROLL() VS_FW_WM(WM_VSCROLL, OnVScroll, CrackScroll)
#define ON_WM_NCLBUTTONDOWN() VS_FW_WM(WM_NCLBUTTONDOWN, OnNcLButtonDown, CrackNcMouse)
#define ON_WM_SETCURSOR() VS_FW_WM(WM_SETCURSOR, OnSetCursor, CrackSetCursor)
#define ON_WM_DROPFILES() VS_FW_WM(0x0233 /*WM_DROPFILES*/, OnDropFiles, CrackDrop)
#define ON_WM_QUERYENDSESSION() VS_FW_WM(0x0011 /*WM_QUERYENDSESSION*/, OnQueryEndSession, CrackBoolVoid)
#define ON_WM_ENDSESSION() VS_FW_WM(0x0016 /*WM_ENDSESSION*/, OnEndSession, CrackEndSession)
// WM_MDIACTIVATE is defined further down; that is enough, because a macro body is expanded only
// where the macro is used.
#define ON_WM_MDIACTIVATE() VS_FW_WM(WM_MDIACTIVATE, OnMDIActivate, CrackMdiActivate)
#define ON_WM_QUERYNEWPALETTE() VS_FW_WM(0x030F /*WM_QUERYNEWPALETTE*/, OnQueryNewPalette, CrackBoolVoid)
#define ON_WM_PALETTECHANGED() VS_FW_WM(0x0311 /*WM_PALETTECHANGED*/, OnPaletteChanged, CrackPalette)
#define ON_WM_DESTROYCLIPBOARD() VS_FW_WM(0x0307 /*WM_DESTROYCLIPBOARD*/, OnDestroyClipboard, CrackVoid)
#define ON_WM_SYSCOMMAND() VS_FW_WM(WM_SYSCOMMAND, OnSysCommand, CrackSysCommand)

// MDI messages of the framework's MDI client.
#define WM_MDICREATE 0x0220
// These numbers are the Win32 values and must stay as they are. They are hexadecimal and have
// gaps: 0x0229 is followed by 0x0230, and 0x0233 is the number used for WM_DROPFILES above.
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230
#define WM_MDIREFRESHMENU 0x0234
// Zero, so it cannot be tested with a bitwise and; vertical tiling is the absence of
// MDITILE_HORIZONTAL.
#define MDITILE_VERTICAL 0x0000
#define MDITILE_HORIZONTAL 0x0001

// The hourglass while an object of it lives; nested waits keep it until the outermost ends.
class VS_PLATFORM_API CWaitCursor {
 public:
  // Tied to scope, so the cursor also comes back on an early return or an exception.
  CWaitCursor() { Begin(); }
  ~CWaitCursor() { End(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // Shows the hourglass again after something (a message box) changed the cursor.
  void Restore() { RestoreCursor(); }
  // For waits that begin and end in different functions. Each Begin needs its own End, or the
  // hourglass stays and later waits no longer restore the cursor.
  static void Begin();
  static void End();
  // Does nothing when no wait is running and leaves the depth unchanged.
  static void RestoreCursor();
  static int Depth();
};

// The framework's message box: the application's DoMessageBox, captioned with the application's
// name and owned by the main window.
VS_PLATFORM_API int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The default helpId of -1 stands for the text's own id. A literal 0 as the first argument is
// ambiguous between the two overloads and needs a cast.
VS_PLATFORM_API int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));
