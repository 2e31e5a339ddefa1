/*
 * Runs a multiple-document window: a main frame, a client window inside it and child frames inside
 * that, with the MDI messages handled in this code. The client holds the shared state, the list of
 * children in creation order and the active one. The main frame's MDI methods send it messages,
 * and it calls back to have the menu bar, the title and the maximized child's system menu brought
 * up to date. Children join the list in LoadFrame and leave it in DestroyWindow. Commands and
 * accelerator keys reach the main frame, which offers them to the active child first.
 */
#include <algorithm>

#include "ui/framework/app.h"
#include "ui/framework/frames.h"
#include "ui/framework/view.h"
#include "ui/menu_bar.h"

// ---- The MDI client ----

BOOL CMDIClientWnd::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = RegisterClassOnce(0, LoadCursor(nullptr, IDC_ARROW),
                                   reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_APPWORKSPACE + 1)), nullptr);
  return TRUE;
}

// Moves the active state from one child to another; a null child leaves none active. `active` is
// set before any message goes out, so handlers that ask WM_MDIGETACTIVE already see the new child
// and a nested call for the same child returns at once.
void CMDIClientWnd::Activate(HWND child) {
  if (child == active) return;
  HWND old = active;
  // A maximized child hands its state on: the one activated in its place fills the client.
  const bool carryMaximized = old && child && ::IsWindow(old) && ::IsZoomed(old) && !::IsZoomed(child);
  active = child;
  // The deactivated child hears first, then the activated one; both get (deactivated, activated).
  // The captions show which child is active.
  if (old && ::IsWindow(old)) {
    ::SendMessage(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    if (::IsWindow(old)) ::SendMessage(old, WM_NCACTIVATE, FALSE, 0);
  }
  if (child) {
    ::BringWindowToTop(child);
    // The new child is maximized before the old one is restored, so the client stays covered in
    // between. Both changes raise WM_SIZE: the new child is already `active` and syncs the menu
    // bar, the old one no longer is and does nothing.
    if (carryMaximized) {
      ::ShowWindow(child, SW_SHOWMAXIMIZED);
      if (::IsWindow(old)) ::ShowWindow(old, SW_RESTORE);
    }
    ::SendMessage(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    if (::IsWindow(child)) ::SendMessage(child, WM_NCACTIVATE, TRUE, 0);
  }
  if (!child && m_pFrame) m_pFrame->OnUpdateFrameMenu(nullptr);
  RefreshWindowMenu();
  if (m_pFrame) {
    m_pFrame->SyncMaximizedChild();
    m_pFrame->OnUpdateFrameTitle(TRUE);
  }
}

void CMDIClientWnd::FocusActive() {
  // Only while the main frame is the active window: a tool window keeps the keyboard it has.
  if (!active || !::IsWindow(active) || !m_pFrame || ::GetActiveWindow() != m_pFrame->m_hWnd) return;
  HWND focus = ::GetFocus();
  // Focus already on the child or inside it stays where it is, so a control being used does not
  // lose it to the view.
  if (focus == active || ::IsChild(active, focus)) return;
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(active));
  CView* view = frame ? frame->GetActiveView() : nullptr;
  ::SetFocus(view && view->m_hWnd ? view->m_hWnd : active);
}

// Rebuilds the child list at the end of the Window menu. Entry n, counted from 0, carries
// AFX_IDM_FIRST_MDICHILD + n, and CMDIFrameWnd::OnCommand turns it back into an index into
// `children`, so the menu has to be rebuilt whenever that list or the active child changes.
void CMDIClientWnd::RefreshWindowMenu() {
  HMENU menu = m_hWindowMenu;
  if (!menu || !::IsMenu(menu)) return;
  // Drop the old list (and the separator before it), then list the children in order.
  for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = ::GetMenuItemID(menu, i);
    // GetMenuItemID gives UINT(-1) for a pop-up, which would pass the first test and be deleted
    // with its submenu. Counting down keeps the positions still to be visited valid after a
    // deletion.
    if (id >= AFX_IDM_FIRST_MDICHILD && id != UINT(-1)) ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
  int count = ::GetMenuItemCount(menu);
  // The id test also keeps pop-ups away from the flag test: GetMenuState returns a pop-up's item
  // count in the next byte, so 8 items would read as 0x800, the value of MF_SEPARATOR.
  if (count > 0 && ::GetMenuItemID(menu, count - 1) == 0 &&
      (::GetMenuState(menu, static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR)) {
    ::DeleteMenu(menu, static_cast<UINT>(count - 1), MF_BYPOSITION);
  }
  if (children.empty()) return;
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  int n = 0;
  for (HWND child : children) {
    if (n >= AFX_IDM_MAX_MDICHILD) break;
    CString title;
    if (CWnd* w = CWnd::FromHandlePermanent(child)) w->GetWindowText(title);
    CString text;
    text.Format("&%d %s", n + 1, title.GetString());
    ::AppendMenu(menu, MF_STRING | (child == active ? MF_CHECKED : 0), AFX_IDM_FIRST_MDICHILD + n, text);
    ++n;
  }
}

// Restores the children that are not minimized and lays them out in creation order, at three
// quarters of the client's size. In a client of 800 x 600 they are 600 x 450 at (0, 0), (22, 22),
// (44, 44) and so on.
void CMDIClientWnd::Cascade() {
  CRect client;
  GetClientRect(&client);
  int offset = 0;
  const int step = 22;
  for (HWND child : children) {
    if (::IsIconic(child)) continue;
    ::ShowWindow(child, SW_RESTORE);
    ::MoveWindow(child, offset, offset, client.Width() * 3 / 4, client.Height() * 3 / 4, TRUE);
    offset += step;
  }
  if (active) ::BringWindowToTop(active);
}

void CMDIClientWnd::Tile(UINT how) {
  std::vector<HWND> shown;
  for (HWND child : children) {
    if (!::IsIconic(child)) shown.push_back(child);
  }
  if (shown.empty()) return;
  CRect client;
  GetClientRect(&client);
  const int n = static_cast<int>(shown.size());
  for (int i = 0; i < n; ++i) {
    ::ShowWindow(shown[static_cast<size_t>(i)], SW_RESTORE);
    // MDITILE_VERTICAL is 0, so only the horizontal bit can be tested. Horizontal tiling stacks
    // full-width rows: three children in a height of 500 get 166 each and 2 pixels stay free at
    // the bottom.
    if (how & MDITILE_HORIZONTAL) {
      const int h = client.Height() / n;
      ::MoveWindow(shown[static_cast<size_t>(i)], 0, i * h, client.Width(), h, TRUE);
    } else {
      const int w = client.Width() / n;
      ::MoveWindow(shown[static_cast<size_t>(i)], i * w, 0, w, client.Height(), TRUE);
    }
  }
}

LRESULT CMDIClientWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MDIACTIVATE:
      Activate(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_MDIGETACTIVE:
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = active && ::IsZoomed(active);
      return reinterpret_cast<LRESULT>(active);
    case WM_MDINEXT: {
      if (children.size() < 2 || !active) return 0;
      auto it = std::find(children.begin(), children.end(), active);
      size_t at = static_cast<size_t>(it - children.begin());
      // Steps through the ring of children. The size is added before 1 is taken away because `at`
      // is unsigned: with 3 children, back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2
      // gives 0.
      at = lParam ? (at + children.size() - 1) % children.size() : (at + 1) % children.size();
      Activate(children[at]);
      return 0;
    }
    case WM_MDICASCADE:
      Cascade();
      return TRUE;
    case WM_MDITILE:
      Tile(static_cast<UINT>(wParam));
      return TRUE;
    case WM_MDIICONARRANGE:
      return 0;
    case WM_MDIMAXIMIZE:
      ::ShowWindow(reinterpret_cast<HWND>(wParam), SW_MAXIMIZE);
      return 0;
    case WM_MDIRESTORE:
      ::ShowWindow(reinterpret_cast<HWND>(wParam), SW_RESTORE);
      return 0;
    case WM_MDIDESTROY:
      ::DestroyWindow(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_MDISETMENU: {
      // Read before SetMenu replaces it, as the message returns the previous bar. A null wParam or
      // lParam leaves the bar or the Window menu as it is.
      HMENU old = m_pFrame ? ::GetMenu(m_pFrame->m_hWnd) : nullptr;
      if (wParam && m_pFrame) ::SetMenu(m_pFrame->m_hWnd, reinterpret_cast<HMENU>(wParam));
      if (lParam) m_hWindowMenu = reinterpret_cast<HMENU>(lParam);
      RefreshWindowMenu();
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_MDIREFRESHMENU:
      RefreshWindowMenu();
      return 0;
    case WM_SIZE:
      for (HWND child : children) {
        auto* frame = dynamic_cast<CMDIChildWnd*>(FromHandlePermanent(child));
        if (frame && ::IsZoomed(child)) {
          const CRect r = frame->MaximizedRect();
          ::MoveWindow(child, r.left, r.top, r.Width(), r.Height(), TRUE);
        }
      }
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- CMDIFrameWnd ----

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
  ON_COMMAND_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnWindowCommand)
  ON_UPDATE_COMMAND_UI_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnUpdateMDIWindowCmd)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_NEW, OnUpdateMDIWindowCmd)
  ON_COMMAND(ID_WINDOW_NEW, OnWindowNew)
END_MESSAGE_MAP()

CMDIFrameWnd::CMDIFrameWnd() { m_wndMDIClient.m_pFrame = this; }

CMDIFrameWnd::~CMDIFrameWnd() {
  // Takes the pop-up off the bar first: destroying a menu destroys its submenus too, so a bar that
  // still held it would free it a second time. The GetSubMenu test makes sure that position 0
  // really is this pop-up.
  if (childSystemMenuBar_ && ::IsMenu(childSystemMenuBar_) && ::GetSubMenu(childSystemMenuBar_, 0) == childSystemMenu_) {
    ::RemoveMenu(childSystemMenuBar_, 0, MF_BYPOSITION);
  }
  if (childSystemMenu_) ::DestroyMenu(childSystemMenu_);
}

// Puts the child's system menu at the left of the frame's bar while the active child is maximized
// and takes it off otherwise. It can be called repeatedly: when the pop-up is already on the
// wanted bar, nothing is inserted again.
void CMDIFrameWnd::SyncMaximizedChild() {
  if (!m_hWnd) return;
  BOOL maximized = FALSE;
  CMDIChildWnd* child = MDIGetActive(&maximized);
  HMENU bar = ::GetMenu(m_hWnd);
  HMENU wanted = child && maximized && bar && ::IsMenu(bar) ? bar : nullptr;
  if (childSystemMenuBar_ != wanted || !wanted) {
    if (childSystemMenuBar_ && ::IsMenu(childSystemMenuBar_) && ::GetSubMenu(childSystemMenuBar_, 0) == childSystemMenu_) {
      ::RemoveMenu(childSystemMenuBar_, 0, MF_BYPOSITION);
    }
    childSystemMenuBar_ = nullptr;
    if (wanted) {
      // Built on first need and kept until the destructor. The SC_ ids come back through
      // OnCommand, which sends them to the child as WM_SYSCOMMAND.
      if (!childSystemMenu_) {
        childSystemMenu_ = ::CreatePopupMenu();
        ::AppendMenu(childSystemMenu_, MF_STRING, SC_RESTORE, "&Restore");
        ::AppendMenu(childSystemMenu_, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        ::AppendMenu(childSystemMenu_, MF_STRING | MF_GRAYED, SC_MAXIMIZE, "Ma&ximize");
        ::AppendMenu(childSystemMenu_, MF_SEPARATOR, 0, nullptr);
        ::AppendMenu(childSystemMenu_, MF_STRING, SC_CLOSE, "&Close\tCtrl+F4");
      }
      // The document's mark: the bar shows it as the child's system menu.
      ::InsertMenu(wanted, 0, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(childSystemMenu_),
                   "\xE2\x96\xA4");
      childSystemMenuBar_ = wanted;
    }
  }
  vs::ui::SetMenuBarChildBoxes(m_hWnd, wanted ? child->m_hWnd : nullptr);
  ::DrawMenuBar(m_hWnd);
}

HMENU CMDIFrameWnd::GetWindowMenuPopup(HMENU menuBar) {
  // The pop-up before the last one (the last is Help), as menus put the Window menu there; a menu
  // with fewer pop-ups has none.
  if (!menuBar) return nullptr;
  // The choice rests on the commands and not on the position: going from right to left, the first
  // pop-up that directly holds an id from ID_WINDOW_NEW to ID_WINDOW_TILE_VERT is returned. Nested
  // pop-ups report UINT(-1) as id and so do not match.
  const int count = ::GetMenuItemCount(menuBar);
  for (int i = count - 1; i >= 0; --i) {
    HMENU popup = ::GetSubMenu(menuBar, i);
    if (!popup) continue;
    for (int j = 0; j < ::GetMenuItemCount(popup); ++j) {
      const UINT id = ::GetMenuItemID(popup, j);
      if (id >= ID_WINDOW_NEW && id <= ID_WINDOW_TILE_VERT) return popup;
    }
  }
  return nullptr;
}

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  m_wndMDIClient.m_hWindowMenu = GetWindowMenuPopup(m_hMenuDefault);
  CRect client;
  GetClientRect(&client);
  if (!m_wndMDIClient.CreateEx(WS_EX_CLIENTEDGE, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, client, this,
                               AFX_IDW_PANE_FIRST)) {
    return FALSE;
  }
  m_hWndMDIClient = m_wndMDIClient.m_hWnd;
  return TRUE;
}

// Without a client window `maximized` is not written, so callers set it to FALSE first. The result
// is null when no child is active or the active window is not a CMDIChildWnd.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  HWND active = m_hWndMDIClient ? reinterpret_cast<HWND>(::SendMessage(m_hWndMDIClient, WM_MDIGETACTIVE, 0,
                                                                       reinterpret_cast<LPARAM>(maximized)))
                                : nullptr;
  return dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(active));
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  ::SendMessage(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child ? child->m_hWnd : nullptr), 0);
}
void CMDIFrameWnd::MDINext() { ::SendMessage(m_hWndMDIClient, WM_MDINEXT, 0, 0); }
void CMDIFrameWnd::MDIPrev() { ::SendMessage(m_hWndMDIClient, WM_MDINEXT, 0, 1); }
void CMDIFrameWnd::MDICascade() { ::SendMessage(m_hWndMDIClient, WM_MDICASCADE, 0, 0); }
void CMDIFrameWnd::MDITile(UINT how) { ::SendMessage(m_hWndMDIClient, WM_MDITILE, how, 0); }
void CMDIFrameWnd::MDIMaximize(CWnd* child) {
  ::SendMessage(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDIRestore(CWnd* child) {
  ::SendMessage(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

HMENU CMDIFrameWnd::MDISetMenu(HMENU frameMenu, HMENU windowMenu) {
  return reinterpret_cast<HMENU>(::SendMessage(m_hWndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(frameMenu),
                                               reinterpret_cast<LPARAM>(windowMenu)));
}

// Puts a menu on the frame: `alternative` if given, else the active child's own, else the default
// one. The Window menu is looked up anew in the chosen bar, as another bar brings another pop-up.
void CMDIFrameWnd::OnUpdateFrameMenu(HMENU alternative) {
  CMDIChildWnd* child = MDIGetActive();
  HMENU menu = alternative;
  if (!menu && child) menu = child->m_hMenuShared;
  if (!menu) menu = m_hMenuDefault;
  if (!menu) return;
  if (::GetMenu(m_hWnd) == menu && m_wndMDIClient.m_hWindowMenu == GetWindowMenuPopup(menu)) {
    m_wndMDIClient.RefreshWindowMenu();
    return;
  }
  // The child's system menu leaves the old bar before the window menu of the new one is found.
  if (childSystemMenuBar_ && ::IsMenu(childSystemMenuBar_) && ::GetSubMenu(childSystemMenuBar_, 0) == childSystemMenu_) {
    ::RemoveMenu(childSystemMenuBar_, 0, MF_BYPOSITION);
  }
  // Forgotten so that SyncMaximizedChild inserts the pop-up afresh, even when the bar is the same.
  childSystemMenuBar_ = nullptr;
  MDISetMenu(menu, GetWindowMenuPopup(menu));
  SyncMaximizedChild();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? static_cast<CFrameWnd*>(child) : this;
}

CView* CMDIFrameWnd::GetActiveView() const {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveDocument() : nullptr;
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!(frameStyle_ & FWS_ADDTOTITLE)) return;
  BOOL maximized = FALSE;
  CMDIChildWnd* child = MDIGetActive(&maximized);
  CString docTitle;
  if (addToTitle && child) {
    // A maximized child has no caption of its own: the frame shows the child's title text.
    if (CDocument* doc = maximized ? nullptr : child->GetActiveDocument()) {
      docTitle = doc->GetTitle();
      if (child->m_nWindow > 0) docTitle.AppendFormat(":%d", child->m_nWindow);
    } else {
      child->GetWindowText(docTitle);
    }
  }
  UpdateFrameTitleForDocument(docTitle.IsEmpty() ? nullptr : docTitle.GetString());
}

void CMDIFrameWnd::RecalcLayout(BOOL notify) { CFrameWnd::RecalcLayout(notify); }

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The active child (its view, its document, itself), then the main frame, then the application.
  if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return FALSE;
}

BOOL CMDIFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The maximized child's system menu on the bar: its commands are the child's.
  if (lParam == 0 && id >= kFirstSystemCommand && id < AFX_IDM_FIRST_MDICHILD) {
    BOOL maximized = FALSE;
    if (CMDIChildWnd* child = MDIGetActive(&maximized); child && maximized) {
      child->SendMessage(WM_SYSCOMMAND, id, 0);
      return TRUE;
    }
  }
  if (lParam == 0 && id >= AFX_IDM_FIRST_MDICHILD && id < AFX_IDM_FIRST_MDICHILD + AFX_IDM_MAX_MDICHILD) {
    // Undoes the numbering of RefreshWindowMenu: AFX_IDM_FIRST_MDICHILD + 2 is the third child. An
    // index past the end goes on to the base class.
    const size_t index = id - AFX_IDM_FIRST_MDICHILD;
    if (index < m_wndMDIClient.children.size()) {
      HWND child = m_wndMDIClient.children[index];
      if (::IsIconic(child)) ::ShowWindow(child, SW_RESTORE);
      m_wndMDIClient.Activate(child);
      m_wndMDIClient.FocusActive();
      return TRUE;
    }
  }
  return CFrameWnd::OnCommand(wParam, lParam);
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  // The accelerators take the key's modifiers with them: they are read first.
  BOOL shift = FALSE, control = FALSE, alt = FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) ::GetKeyMessageModifiers(msg, &shift, &control, &alt);
  if (CMDIChildWnd* child = MDIGetActive(); child && child->m_hAccelTable && msg->message >= WM_KEYFIRST &&
                                             msg->message <= WM_KEYLAST) {
    // The child's table is translated against the frame's window, so its commands arrive in the
    // frame's OnCommand and are routed like menu commands.
    if (::TranslateAccelerator(m_hWnd, child->m_hAccelTable, msg)) return TRUE;
  }
  if (CFrameWnd::PreTranslateMessage(msg)) return TRUE;
  // Last in line, so an accelerator table that binds Ctrl+Tab or Ctrl+F4 takes precedence over the
  // built-in meaning.
  return TranslateMDISysAccel(msg, shift, control, alt);
}

// Handles Ctrl+F6 and Ctrl+Tab, with Shift for the previous child, and Ctrl+F4 to close. The
// modifiers are passed in because the caller read them before the accelerators ran. While the
// active child is disabled, the keys are left alone.
BOOL CMDIFrameWnd::TranslateMDISysAccel(const MSG* msg, BOOL shift, BOOL control, BOOL alt) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  if (!control || alt) return FALSE;
  CMDIChildWnd* child = MDIGetActive();
  if (!child || !child->IsWindowEnabled()) return FALSE;
  const bool back = shift != FALSE;
  switch (msg->wParam) {
    case VK_F6:
    case VK_TAB:
      ::SendMessage(m_hWndMDIClient, WM_MDINEXT, reinterpret_cast<WPARAM>(child->m_hWnd), back ? 1 : 0);
      m_wndMDIClient.FocusActive();
      return TRUE;
    case VK_F4:
      if (back) return FALSE;
      child->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void CMDIFrameWnd::OnWindowCommand(UINT id) {
  switch (id) {
    case ID_WINDOW_CASCADE:
      MDICascade();
      break;
    case ID_WINDOW_TILE_HORZ:
      MDITile(MDITILE_HORIZONTAL);
      break;
    case ID_WINDOW_TILE_VERT:
      MDITile(MDITILE_VERTICAL);
      break;
    default:
      ::SendMessage(m_hWndMDIClient, WM_MDIICONARRANGE, 0, 0);
      break;
  }
}

void CMDIFrameWnd::OnUpdateMDIWindowCmd(CCmdUI* cmdUI) { cmdUI->Enable(MDIGetActive() != nullptr); }

void CMDIFrameWnd::OnWindowNew() {
  CMDIChildWnd* active = MDIGetActive();
  CDocument* doc = active ? active->GetActiveDocument() : nullptr;
  if (!doc || !doc->GetDocTemplate()) return;
  CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, active);
  if (frame) doc->GetDocTemplate()->InitialUpdateFrame(frame, doc);
}

// ---- CMDIChildWnd ----

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
  ON_WM_MDIACTIVATE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()

LRESULT CMDIChildWnd::OnNcPaint(WPARAM wParam, LPARAM lParam) { return DefWindowProc(WM_NCPAINT, wParam, lParam); }

// The window rectangle, in the parent's client coordinates, that lets borders and caption hang
// outside so that the child's client area exactly covers the MDI client. With borders of 4 and a
// top of 24 in an area of 800 x 600 the result is (-4, -24, 804, 604).
CRect CMDIChildWnd::MaximizedRect() const {
  CRect area;
  if (CWnd* parent = GetParent()) parent->GetClientRect(&area);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  const int left = origin.x - window.left, top = origin.y - window.top;
  const int right = window.Width() - client.Width() - left, bottom = window.Height() - client.Height() - top;
  return CRect(-left, -top, area.Width() + right, area.Height() + bottom);
}

// The base class runs first, so the limits written for WM_GETMINMAXINFO are the last word and the
// mouse case can judge its result.
LRESULT CMDIChildWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CFrameWnd::WindowProc(message, wParam, lParam);
  switch (message) {
    case WM_GETMINMAXINFO:
      // Maximized, the client area covers the MDI client's.
      if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
        const CRect r = MaximizedRect();
        info->ptMaxPosition = POINT{r.left, r.top};
        info->ptMaxSize = POINT{r.Width(), r.Height()};
        // The maximized window is larger than the client, so the tracking limit is raised where
        // needed; otherwise it would cut the size down.
        info->ptMaxTrackSize.x = std::max(info->ptMaxTrackSize.x, info->ptMaxSize.x);
        info->ptMaxTrackSize.y = std::max(info->ptMaxTrackSize.y, info->ptMaxSize.y);
      }
      break;
    case WM_SIZE:
      if (CMDIFrameWnd* main = GetMDIFrame()) {
        if (main->m_wndMDIClient.active == m_hWnd) {
          main->SyncMaximizedChild();
          main->OnUpdateFrameTitle(TRUE);
        } else if (wParam == SIZE_MAXIMIZED && ::IsWindow(m_hWnd)) {
          // A child maximized from its caption comes in front as the active one.
          MDIActivate();
        }
      }
      break;
    case WM_MOUSEACTIVATE:
      // A press on the child or inside it makes it the active child.
      if (result != MA_NOACTIVATE && result != MA_NOACTIVATEANDEAT) {
        CMDIFrameWnd* main = GetMDIFrame();
        if (main && main->m_wndMDIClient.active != m_hWnd) {
          MDIActivate();
          // The keyboard goes with the click.
          main->m_wndMDIClient.FocusActive();
        }
      }
      break;
    default: break;
  }
  return result;
}

LRESULT CMDIChildWnd::OnSetText(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProc(WM_SETTEXT, wParam, lParam);
  DrawFrame();
  return result;
}

void CMDIChildWnd::DrawFrame() {
  if (m_hWnd && IsWindowVisible()) DefWindowProc(WM_NCPAINT, 0, 0);
}

BOOL CMDIChildWnd::PreCreateWindow(CREATESTRUCT& cs) {
  CFrameWnd::PreCreateWindow(cs);
  cs.style |= WS_CHILD | WS_CLIPSIBLINGS;
  cs.style &= ~static_cast<LONG>(WS_POPUP);
  return TRUE;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  return dynamic_cast<CMDIFrameWnd*>(GetParentFrame());
}

BOOL CMDIChildWnd::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
  idResource_ = idResource;
  CMDIFrameWnd* main = parent ? dynamic_cast<CMDIFrameWnd*>(parent) : dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!main || !main->m_hWndMDIClient) return FALSE;
  CString title;
  if (title.LoadString(idResource)) {
    const int nl = title.Find('\n');
    if (nl >= 0) title = title.Left(nl);
  }
  m_strTitle = title;
  frameStyle_ = style & (FWS_ADDTOTITLE | FWS_PREFIXTITLE);
  CRect client;
  main->m_wndMDIClient.GetClientRect(&client);
  // Each new child opens 22 pixels further down and right, starting over after eight: with 3
  // children present the offset is 66, with 8 it is 0 again.
  const int offset = static_cast<int>(main->m_wndMDIClient.children.size() % 8) * 22;
  const CRect r(offset, offset, offset + client.Width() * 3 / 4, offset + client.Height() * 3 / 4);
  if (!CreateEx(0, nullptr, title, (style | WS_CHILD) & ~WS_VISIBLE, r.left, r.top, r.Width(), r.Height(),
                main->m_hWndMDIClient, nullptr, context)) {
    return FALSE;
  }
  // Listed only once the window exists, so a failed creation leaves no dead handle. The child is
  // created hidden and is not made active here; ActivateFrame does both.
  main->m_wndMDIClient.children.push_back(m_hWnd);
  return TRUE;
}

// Takes the child out of the client's list before its window goes, so neither the choice of the
// next child nor the Window menu can meet it again.
BOOL CMDIChildWnd::DestroyWindow() {
  CMDIFrameWnd* main = GetMDIFrame();
  if (!main) return CFrameWnd::DestroyWindow();
  CMDIClientWnd& client = main->m_wndMDIClient;
  HWND me = m_hWnd;
  auto& list = client.children;
  list.erase(std::remove(list.begin(), list.end(), me), list.end());
  if (client.active == me) {
    // The most recently created remaining child becomes active.
    HWND next = list.empty() ? nullptr : list.back();
    // Cleared first, so that Activate below has no old child to notify: this one gets its single
    // deactivation message from the next line, while its window still exists.
    client.active = nullptr;
    ::SendMessage(me, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(me), reinterpret_cast<LPARAM>(next));
    if (next) {
      client.Activate(next);
    } else {
      // The last child: the frame's own menu comes back.
      main->OnUpdateFrameMenu(nullptr);
      client.RefreshWindowMenu();
    }
  } else {
    client.RefreshWindowMenu();
  }
  // From here on only locals are used: the object may be gone once its window is destroyed.
  const BOOL ok = ::DestroyWindow(me);
  main->OnUpdateFrameTitle(TRUE);
  return ok;
}

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIActivate(this);
}
void CMDIChildWnd::MDIDestroy() { DestroyWindow(); }
void CMDIChildWnd::MDIMaximize() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIMaximize(this);
}
void CMDIChildWnd::MDIRestore() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIRestore(this);
}

void CMDIChildWnd::ActivateFrame(int show) {
  if (show == -1) show = SW_SHOW;
  // If `show` maximizes an inactive child, its WM_SIZE already activates it and the call to
  // MDIActivate finds nothing left to do.
  ShowWindow(show);
  MDIActivate();
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd*, CWnd*) {
  CMDIFrameWnd* main = GetMDIFrame();
  if (activate) {
    // The child's menu goes on the main frame while it is active.
    if (main) main->OnUpdateFrameMenu(m_hMenuShared);
    if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  } else if (m_pViewActive) {
    // Deactivation leaves the menu alone: the child activated next sets its own, and with none
    // left the client or DestroyWindow brings back the default.
    m_pViewActive->OnActivateView(FALSE, m_pViewActive, m_pViewActive);
  }
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->OnUpdateFrameTitle(addToTitle);
  if (!(frameStyle_ & FWS_ADDTOTITLE) || !addToTitle) return;
  CDocument* doc = GetActiveDocument();
  CString title = doc ? doc->GetTitle() : m_strTitle;
  if (m_nWindow > 0) title.AppendFormat(":%d", m_nWindow);
  // Arrives in OnSetText, which repaints the caption. The Window menu copies the captions, so it
  // is refreshed after this and not before.
  SetWindowText(title);
  if (CMDIFrameWnd* frame = GetMDIFrame()) frame->m_wndMDIClient.RefreshWindowMenu();
}

BOOL CMDIChildWnd::PreTranslateMessage(MSG* msg) { return CFrameWnd::PreTranslateMessage(msg); }
