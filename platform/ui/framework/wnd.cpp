/*
 * Ties C++ window objects to window handles and carries each message from the window procedure to
 * a handler. AfxWndProc looks the object up in the handle map, records the message as the current
 * one and calls WindowProc, which tries OnWndMsg and falls back to DefWindowProc. Commands and
 * notifications are offered to the child control first and then routed through OnCmdMsg, while
 * other messages go through the message map. CreateEx leaves its object in a per-thread variable
 * so that the first message of the new window can attach it. The default handlers end in Default,
 * which replays the current message, so they are meant to run inside a dispatch. The rest wraps
 * window functions, lays out bars, and keeps the nested wait cursor and the message boxes.
 */
#include "ui/framework/wnd.h"

#include <unordered_map>
#include <vector>

#include "ui/framework/app.h"
#include "ui/framework/frames.h"
#include "ui/framework/reflected_messages.h"
#include "user/ui_forwarders.h"

using vs::fw::EntryKind;
using vs::fw::MessageMapEntry;

namespace {

// The objects of live windows. Windows live on the GUI thread, so one map serves.
std::unordered_map<HWND, CWnd*>& HandleMap() {
  // Being local to the function, the map is built on first use, so a window object used during
  // static initialization still finds it ready.
  static std::unordered_map<HWND, CWnd*> map;
  return map;
}

// The object whose CreateEx is running: the first message of its window attaches it.
thread_local CWnd* creating = nullptr;
// The message being dispatched on this thread. It starts as all zeros and is replaced and restored
// by AfxWndProc around each WindowProc call.
thread_local CWnd::CurrentMessage current{};

}  // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Deleting an object destroys its live window too. The derived parts are already gone here, so
// virtual calls made while the window dies reach CWnd's own versions; call DestroyWindow before
// deleting if a derived class must see WM_DESTROY.
CWnd::~CWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    HWND hwnd = m_hWnd;
    ::DestroyWindow(hwnd);
  }
  // Still set only when WM_NCDESTROY did not come through AfxWndProc, for example because the
  // window was already gone. The system can reuse handle values, so a stale entry could lead a
  // later window to a dead object.
  if (m_hWnd) HandleMap().erase(m_hWnd);
}

// Uses find rather than the index operator, so asking about an unknown handle adds no entry to the
// map.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = HandleMap().find(hwnd);
  return it == HandleMap().end() ? nullptr : it->second;
}

// Refuses a null handle and an object that already has a window. The map holds one object per
// handle and the later one replaces the earlier, so detach any other object from hwnd first.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  HandleMap()[hwnd] = this;
  return TRUE;
}

// Drops only the link between object and window: the window lives on and its window procedure is
// not changed. For a window taken over by SubclassWindow use UnsubclassWindow, otherwise its
// messages would end in the system's default instead of the original procedure.
HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) HandleMap().erase(hwnd);
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // Attached before the procedure is swapped, so that the first message arriving at AfxWndProc
  // already finds its object.
  if (!Attach(hwnd)) return FALSE;
  WNDPROC old = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
  // A window of a framework class already runs AfxWndProc. Storing that as m_pfnSuper would make
  // DefWindowProc call back into AfxWndProc without end, so the field stays null for such windows.
  if (old != &CWnd::AfxWndProc) {
    m_pfnSuper = old;
    ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc));
  }
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND child = parent ? parent->GetDlgItemHwnd(static_cast<int>(id)) : nullptr;
  return child ? SubclassWindow(child) : FALSE;
}

// The old procedure goes back while m_hWnd is still set; Detach comes last because it clears the
// handle. Without a saved procedure this is a plain Detach.
HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Each distinct combination of the four values gets one window class. The list is searched first,
// so a repeated request does not register again.
const char* CWnd::RegisterClassOnce(UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
  struct Key {
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HICON icon;
    std::string name;
  };
  static std::vector<Key> classes;
  for (const auto& k : classes) {
    if (k.style == style && k.cursor == cursor && k.background == background && k.icon == icon) return k.name.c_str();
  }
  // The number is the list size before the new entry is added: the first class is VsFw:0, the
  // second VsFw:1. Entries are never removed, so the names stay unique.
  Key key{style, cursor, background, icon, "VsFw:" + std::to_string(classes.size())};
  WNDCLASS wc{};
  wc.style = style;
  wc.lpfnWndProc = &CWnd::AfxWndProc;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = key.name.c_str();
  ::RegisterClass(&wc);
  // Must follow RegisterClass: wc.lpszClassName points into key.name, and the move takes that
  // string away.
  classes.push_back(std::move(key));
  return classes.back().name.c_str();
}

// CS_DBLCLKS is what makes the system send double-click messages to these windows. With a null
// background brush the default processing erases nothing, so the window has to paint its whole
// area itself.
const char* CWnd::DefaultClass() { return RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr); }

// An override may change any field of cs, since CreateEx creates the window from cs and not from
// its own arguments. One that leaves the class name null should call this version to have it
// filled in.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = DefaultClass();
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, void* param) {
  CREATESTRUCT cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.lpCreateParams = param;
  // No window will come into being, so no WM_NCDESTROY will arrive either. PostNcDestroy is called
  // by hand to let an object that owns itself end; such an object must not be used after this
  // FALSE.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  // The pending object is saved and put back, so a creation nested inside another leaves the outer
  // one as it was. The restore also clears the hook when the new window's class never called
  // AfxWndProc.
  CWnd* outer = creating;
  creating = this;
  HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                               cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  creating = outer;
  if (!hwnd) {
    // A window of another class never saw the hook: nothing is attached.
    if (m_hWnd) Detach();
    return FALSE;
  }
  // A window of a system class, such as an edit control, ran its own procedure during creation and
  // is taken over only now. Its WM_NCCREATE and WM_CREATE therefore never reach this object's
  // handlers.
  if (!m_hWnd) SubclassWindow(hwnd);
  return TRUE;
}

// Turns the rectangle into position and size: {10, 10, 90, 34} becomes 80 wide and 24 high at (10,
// 10). The control id travels in the menu argument, which is where the system expects it for child
// windows.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

// Leaves m_hWnd alone, because AfxWndProc clears it on WM_NCDESTROY. An object that deletes itself
// in PostNcDestroy is gone when this returns.
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hwnd);
  // The first message of a window under creation has no map entry yet. The pending object is taken
  // and cleared at once, so that another window created from inside its handlers is not mistaken
  // for it.
  if (!wnd && creating) {
    wnd = creating;
    creating = nullptr;
    wnd->Attach(hwnd);
  }
  if (!wnd) return ::DefWindowProc(hwnd, message, wParam, lParam);
  // Handlers can send messages that come back in here before they finish. Saving and restoring
  // keeps the outer message current, so an outer handler may call Default after such a nested
  // send.
  const CurrentMessage saved = current;
  current = {message, wParam, lParam};
  LRESULT result = wnd->WindowProc(message, wParam, lParam);
  current = saved;
  // Done after WindowProc, because the handlers of this last message still need m_hWnd and
  // m_pfnSuper for their default processing.
  if (message == WM_NCDESTROY) {
    // The window is gone: detach first, then let the object end itself if it owns itself.
    WNDPROC super = wnd->m_pfnSuper;
    wnd->Detach();
    wnd->m_pfnSuper = nullptr;
    (void)super;
    // The object may delete itself in this call, so nothing after it may touch wnd; result is a
    // local copy.
    wnd->PostNcDestroy();
  }
  return result;
}

const CWnd::CurrentMessage& CWnd::GetCurrentMessage() { return current; }

// The default processing runs only when OnWndMsg reports the message as unhandled, so a handler
// that wants it as well has to call Default itself.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // CallWindowProc rather than a direct call, because the value read from GWLP_WNDPROC can be a
  // special handle instead of a plain function address.
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Replays the parameters as they arrived; changes a handler made to its own arguments have no
// effect. With no message in progress, current is zero and message 0 (WM_NULL) would be sent.
LRESULT CWnd::Default() { return DefWindowProc(current.message, current.wParam, current.lParam); }

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    // A zero lParam marks a command from a menu or accelerator, which has no control to ask. The
    // test against this keeps a window from reflecting its own notification to itself.
    CWnd* control = lParam ? FromHandlePermanent(reinterpret_cast<HWND>(lParam)) : nullptr;
    if (control && control != this && control->OnChildNotify(message, wParam, lParam, result)) return TRUE;
    if (OnCommand(wParam, lParam)) {
      *result = 1;
      return TRUE;
    }
    // Reported as unhandled, so WindowProc passes the command to the default processing. The
    // message map's plain message entries are not consulted for WM_COMMAND or WM_NOTIFY.
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
    if (!nmhdr || !nmhdr->hwndFrom) return FALSE;
    CWnd* control = FromHandlePermanent(nmhdr->hwndFrom);
    if (control && control != this && control->OnChildNotify(message, wParam, lParam, result)) return TRUE;
    return OnNotify(wParam, lParam, result);
  }
  const auto* map = GetMessageMap();
  const MessageMapEntry* entry = FindEntry(map, EntryKind::Message, message, 0);
  // Numbers from 0xC000 up are handed out at run time by RegisterWindowMessage, so they cannot be
  // constants in a map and are looked up under their own entry kind.
  if (!entry && message >= 0xC000) entry = FindEntry(map, EntryKind::Registered, message, 0);
  if (!entry && (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC)) {
    // Unanswered here: the control may colour itself.
    CWnd* control = lParam ? FromHandlePermanent(reinterpret_cast<HWND>(lParam)) : nullptr;
    if (!control || control == this) return FALSE;
    // The OCM__BASE offset keeps the reflected message apart from a WM_CTLCOLOR message that the
    // control gets from its own children. Without such an entry the parent's default processing
    // picks the colours.
    const MessageMapEntry* own = FindEntry(control->GetMessageMap(), EntryKind::Message, OCM__BASE + message, 0);
    if (!own) return FALSE;
    vs::fw::MsgCall call;
    call.message = OCM__BASE + message;
    call.wParam = wParam;
    call.lParam = lParam;
    call.result = result;
    *result = 0;
    return own->thunk(control, call);
  }
  if (!entry) return FALSE;
  vs::fw::MsgCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  call.result = result;
  *result = 0;
  // The thunk's return value decides whether the message counts as handled; FALSE still leads to
  // the default processing. The result is zeroed first, so a handler that sets none answers 0.
  return entry->thunk(this, call);
}

// Splits wParam into id and code. An accelerator for command 0x8001 arrives as 0x00018001 with
// lParam 0: the id is 0x8001, and the code 1 is replaced by CN_COMMAND, so menu and accelerator
// reach the same map entry.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (!control) {
    // Menus and accelerators: the command must still be enabled.
    code = CN_COMMAND;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
  AFX_NOTIFY notify{result, nmhdr};
  *result = 0;
  // Packs the low 16 bits of the code with WM_NOTIFY in the high word, which tells the target that
  // this is a notification and not a command. NM_CLICK (-2) becomes 0xFFFE and is passed as
  // 0x004EFFFE. The header must not be null here; OnWndMsg checks that before calling.
  return OnCmdMsg(static_cast<UINT>(nmhdr->idFrom), MAKELONG(nmhdr->code, WM_NOTIFY), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Takes the answer when the caller passes no result pointer, so the thunks can write through
  // call.result without testing it.
  static thread_local LRESULT spare;
  vs::fw::MsgCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  call.result = result ? result : &spare;
  const MessageMapEntry* entry = nullptr;
  if (message == WM_NOTIFY) {
    call.nmhdr = reinterpret_cast<NMHDR*>(lParam);
    // The code is cut to 16 bits before the lookup, so NM_CLICK (-2, 0xFFFFFFFE) is searched as
    // 0xFFFE.
    if (call.nmhdr) entry = FindEntry(GetMessageMap(), EntryKind::NotifyReflect, call.nmhdr->code & 0xFFFF, 0);
  } else if (message == WM_COMMAND) {
    entry = FindEntry(GetMessageMap(), EntryKind::ControlReflect, HIWORD(wParam), 0);
  }
  if (!entry) return FALSE;
  *call.result = 0;
  return entry->thunk(this, call);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

CFrameWnd* CWnd::GetParentFrame() const {
  if (!m_hWnd) return nullptr;
  // Begins at the parent, so a frame is never its own parent frame. Windows on the way that have
  // no object are stepped over rather than ending the search.
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
    CWnd* w = FromHandlePermanent(h);
    if (w && w->IsFrameWnd()) return static_cast<CFrameWnd*>(w);
  }
  return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
  // A frame starts with itself and other windows with their nearest frame. The loop then climbs
  // until a frame has no frame above it; null comes back only when there was none to start with.
  CFrameWnd* frame = IsFrameWnd() ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
  while (frame) {
    CFrameWnd* up = frame->GetParentFrame();
    if (!up) break;
    frame = up;
  }
  return frame;
}

// ---- Wrappers ----

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessage(child, message, wParam, lParam);
    if (deep) {
      if (CWnd* w = FromHandlePermanent(child)) {
        w->SendMessageToDescendants(message, wParam, lParam, deep);
      } else {
        // A window without an object is lent a temporary one just to walk its children. The handle
        // is set directly instead of through Attach, so the map never points at this short-lived
        // object.
        CWnd temp;
        temp.m_hWnd = child;
        temp.SendMessageToDescendants(message, wParam, lParam, deep);
        // Cleared before temp is destroyed; otherwise its destructor would destroy the child
        // window.
        temp.m_hWnd = nullptr;
      }
    }
  }
}

void CWnd::SetWindowText(const char* text) {
  // Only when it changes: a title set again would flicker.
  CString old;
  GetWindowText(old);
  // Null counts as empty text in both the comparison and the message.
  if (old != (text ? text : "")) ::SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int CWnd::GetWindowText(char* buffer, int max) const {
  return static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
  const int length = GetWindowTextLength();
  // One extra place for the terminating null. For the text Save the length is 4, the buffer holds
  // 5, WM_GETTEXT is told 5 and answers 4, and the buffer is then cut to those 4 characters.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  const int n = length > 0 ? GetWindowText(buffer.data(), length + 1) : 0;
  buffer.resize(static_cast<size_t>(n > 0 ? n : 0));
  text = CString(buffer);
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0)); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  // Removal comes before addition, so a bit named in both ends up set. With style 0x50000000,
  // removing WS_VISIBLE (0x10000000) and adding WS_BORDER (0x00800000) gives 0x40800000.
  const DWORD style = GetStyle(), changed = (style & ~remove) | add;
  if (style == changed) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
  // Moves and resizes nothing; the call exists to apply flags such as SWP_FRAMECHANGED, which
  // makes the system recompute the frame after a border style changed.
  if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  const DWORD style = GetExStyle(), changed = (style & ~remove) | add;
  if (style == changed) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
  if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

int CWnd::GetDlgCtrlID() const { return static_cast<int>(::GetWindowLong(m_hWnd, GWL_ID)); }
int CWnd::SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLong(m_hWnd, GWL_ID, id)); }

// Searches direct children only, from the top of the Z order, so the topmost wins when two share
// an id.
HWND CWnd::GetDlgItemHwnd(int id) const {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetWindowLong(child, GWL_ID) == id) return child;
  }
  return nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandlePermanent(GetDlgItemHwnd(id)); }
CWnd* CWnd::GetParent() const { return FromHandlePermanent(::GetParent(m_hWnd)); }

CWnd* CWnd::SetParent(CWnd* parent) {
  return FromHandlePermanent(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr));
}

// An owner set explicitly goes before the parent.
CWnd* CWnd::GetOwner() const { return owner_ ? owner_ : GetParent(); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
BOOL CWnd::MoveWindow(const RECT& r, BOOL repaint) {
  return MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
// A null after is passed as 0, which is HWND_TOP: the window goes to the top unless flags contains
// SWP_NOZORDER.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
// Treats the rectangle as two points, left/top and right/bottom, and converts each on its own.
void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT rect, HRGN region, UINT flags) { return ::RedrawWindow(m_hWnd, rect, region, flags); }
// Returns the object of the window that had the focus before. Null can also mean that this window
// has no object attached, so it does not prove failure.
CWnd* CWnd::SetFocus() { return FromHandlePermanent(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandlePermanent(::GetFocus()); }
CWnd* CWnd::SetActiveWindow() { return FromHandlePermanent(::SetActiveWindow(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
CWnd* CWnd::SetCapture() { return FromHandlePermanent(::SetCapture(m_hWnd)); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
HMENU CWnd::GetMenu() const { return ::GetMenu(m_hWnd); }
BOOL CWnd::SetMenu(HMENU menu) { return ::SetMenu(m_hWnd, menu); }
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* p) const { return ::GetWindowPlacement(m_hWnd, p); }
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* p) { return ::SetWindowPlacement(m_hWnd, p); }
CWnd* CWnd::GetWindow(UINT command) const { return FromHandlePermanent(::GetWindow(m_hWnd, command)); }
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  if (!caption) caption = AfxGetAppName();
  return ::MessageBox(m_hWnd, text, caption, type);
}

// Each visible bar takes a strip off the remaining area in Z order, so the child order decides
// which bar lies outermost. With a client area of 800 by 600, a top bar 28 high and a bottom bar
// 20 high, the rest runs from 28 to 580 and the left-over window becomes 800 by 552.
void CWnd::RepositionBars(UINT first, UINT last, UINT idLeftOver, UINT, LPRECT clientOut, LPCRECT clientIn) {
  CRect rest;
  if (clientIn) {
    rest = *clientIn;
  } else {
    GetClientRect(&rest);
  }
  HWND leftOver = nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetWindowLong(child, GWL_ID));
    // Tested before the range and visibility checks, so the left-over window is found even while
    // hidden or when its id lies between first and last.
    if (id == idLeftOver) {
      leftOver = child;
      continue;
    }
    // The bar's own visibility: a frame lays its bars out before it is shown.
    if (id < first || id > last || !(::GetWindowLong(child, GWL_STYLE) & WS_VISIBLE)) continue;
    CWnd* bar = FromHandlePermanent(child);
    if (!bar) continue;
    // A bar answers its size along its edge: top bars take their height from the top.
    RECT r;
    ::GetWindowRect(child, &r);
    const int height = r.bottom - r.top;
    if (auto* cb = dynamic_cast<CControlBar*>(bar)) {
      const CSize size = cb->CalcFixedLayout(TRUE, TRUE);
      if (cb->IsBottomBar()) {
        ::MoveWindow(child, rest.left, rest.bottom - size.cy, rest.Width(), size.cy, TRUE);
        rest.bottom -= size.cy;
      } else {
        ::MoveWindow(child, rest.left, rest.top, rest.Width(), size.cy, TRUE);
        rest.top += size.cy;
      }
    } else {
      // A child that is not a CControlBar is not moved; only its present height is set aside at
      // the top.
      rest.top += height;
    }
  }
  if (clientOut) {
    *clientOut = rest;
    // The caller receives the remaining area and places the left-over window itself. The bars have
    // already been moved by now.
    return;
  }
  if (leftOver) ::MoveWindow(leftOver, rest.left, rest.top, rest.Width(), rest.Height(), TRUE);
}

// ---- Default handlers: the window's default processing ----

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// These handlers ignore their arguments because Default takes everything from the current message.
// An override that calls the base version gets the original parameters processed, whatever values
// it passes.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnInitMenu(HMENU) { Default(); }
void CWnd::OnInitMenuPopup(HMENU, UINT, BOOL) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, HWND) { Default(); }
void CWnd::OnVScroll(UINT, UINT, HWND) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnDropFiles(HANDLE) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnMDIActivate(BOOL, CWnd*, CWnd*) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnDestroyClipboard() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

// ---- Wait cursor ----

namespace {
// Shared by all CWaitCursor objects and by direct Begin and End calls.
int waitDepth = 0;
HCURSOR beforeWait = nullptr;
}  // namespace

void CWaitCursor::Begin() {
  // Only the step from 0 to 1 saves the cursor. A nested call would otherwise save the hourglass
  // itself, and the last End would put that back.
  if (waitDepth++ == 0) beforeWait = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

void CWaitCursor::End() {
  // An End without a Begin is ignored, so the depth never goes below zero.
  if (waitDepth == 0) return;
  // SetCursor returns null when no cursor was shown before; the arrow is used then, since setting
  // null would hide the cursor.
  if (--waitDepth == 0) ::SetCursor(beforeWait ? beforeWait : ::LoadCursor(nullptr, IDC_ARROW));
}

void CWaitCursor::RestoreCursor() {
  if (waitDepth > 0) ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

int CWaitCursor::Depth() { return waitDepth; }

// ---- Message boxes ----

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
  return ::MessageBox(nullptr, text, nullptr, type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  // Without a help id of its own, the box uses the text's id for help as well.
  return AfxMessageBox(text, type, helpId == UINT(-1) ? textId : helpId);
}
