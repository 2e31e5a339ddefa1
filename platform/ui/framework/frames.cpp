/*
 * Implements frame windows: they create their client view, lay control bars out around it, and
 * pass commands to the active view, themselves and the application in turn. Creation runs from
 * LoadFrame or Create through OnCreate to CreateView, and InitialUpdateFrame later activates the
 * view and sets the title. The frame and its bars hold plain pointers to each other, which both
 * destructors and the docking functions keep in step. Menu prompts and fly-by texts share one
 * saved status text in the top-level frame. A frame deletes itself after its window is gone, and
 * the application's main frame also closes the documents and ends the message loop.
 */
#include "ui/framework/frames.h"

#include <algorithm>
#include <cstring>

#include "ui/controls.h"
#include "ui/framework/app.h"
#include "ui/framework/control_bars.h"
#include "ui/framework/view.h"

namespace {

CString FirstLine(UINT id) {
  CString text;
  if (!text.LoadString(id)) return CString();
  const int nl = text.Find('\n');
  return nl < 0 ? text : text.Left(nl);
}

// The prompt of a command string "prompt\ntip": the tip, or the prompt.
CString CommandString(HINSTANCE instance, UINT id, bool tip) {
  char buffer[512];
  const int n = ::LoadString(instance ? instance : AfxGetInstanceHandle(), id, buffer, sizeof(buffer));
  if (n <= 0) return CString();
  CString text(buffer);
  const int nl = text.Find('\n');
  // "Open a file\nOpen" gives the tip "Open" and the prompt "Open a file". Without a line break
  // the whole string is the prompt and the tip is empty.
  if (tip) return nl < 0 ? CString() : text.Mid(nl + 1);
  return nl < 0 ? text : text.Left(nl);
}

// Copies a text into a fixed field, cut on a whole character.
void CopyText(const CString& text, char* field, size_t size) {
  // Steps back while the first byte left out is a UTF-8 continuation byte. A five-byte "abcé" in a
  // field of 5 starts at n = 4, lands inside the é and is cut to "abc". The size must be at least
  // 1, for the closing zero.
  size_t n = std::min(static_cast<size_t>(text.GetLength()), size - 1);
  while (n > 0 && n < static_cast<size_t>(text.GetLength()) && (static_cast<unsigned char>(text[static_cast<int>(n)]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.GetString(), n);
  field[n] = '\0';
}

}  // namespace

// ---- CControlBar ----

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

CControlBar::CControlBar() = default;

CControlBar::~CControlBar() {
  // The frame lists its bars by plain pointer, so a bar takes itself off the list. The frame's
  // destructor clears m_pDockSite in turn, which lets either of the two go first.
  if (m_pDockSite) {
    auto& bars = m_pDockSite->bars_;
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
  }
}

// The width means "as wide as there is room"; FloatControlBar uses only the height.
CSize CControlBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, m_nHeight); }

// ---- CFrameWnd ----

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_WM_QUERYENDSESSION()
  ON_WM_ENDSESSION()
  ON_WM_INITMENUPOPUP()
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUIMessage)
  ON_MESSAGE(WM_MENUSELECT, OnMenuSelectMessage)
  ON_UPDATE_COMMAND_UI_RANGE(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, OnUpdateControlBarMenu)
  ON_COMMAND_EX_RANGE(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAPS, OnUpdateKeyIndicator)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, OnUpdateKeyIndicator)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_SCRL, OnUpdateKeyIndicator)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_KANA, OnUpdateKeyIndicator)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  for (CControlBar* bar : bars_) bar->m_pDockSite = nullptr;
  // A menu attached to a window is destroyed with it, so this is for a default menu that was not
  // attached at the end, such as one swapped for another. IsMenu skips a handle that is already
  // gone.
  if (m_hMenuDefault && ::IsMenu(m_hMenuDefault) && ::GetMenu(m_hWnd) != m_hMenuDefault) ::DestroyMenu(m_hMenuDefault);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) {
    // A system colour index plus one may stand in for a brush handle in a window class.
    cs.lpszClass = RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW),
                                     reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)), nullptr);
  }
  // The add-to-title style is the framework's own: it never reaches the window.
  cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE | FWS_PREFIXTITLE);
  return TRUE;
}

BOOL CFrameWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent,
                       const char* menuName, DWORD exStyle, CCreateContext* context) {
  HMENU menu = nullptr;
  if (menuName) menu = ::LoadMenu(AfxGetInstanceHandle(), menuName);
  if (menu) m_hMenuDefault = menu;
  m_strTitle = title ? title : "";
  // Remembered here because PreCreateWindow strips both bits from the window's style; the title
  // functions look at this copy.
  frameStyle_ = style & (FWS_ADDTOTITLE | FWS_PREFIXTITLE);
  // For a child window the menu argument of the creation call is its control id, so a child passes
  // null and its menu stays in m_hMenuDefault.
  const bool child = (style & WS_CHILD) != 0;
  const CRect r = rect;
  return CreateEx(exStyle, className, title, style, r.left, r.top, r.Width(), r.Height(),
                  parent ? parent->m_hWnd : nullptr, child ? nullptr : menu, context);
}

BOOL CFrameWnd::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
  idResource_ = idResource;
  m_strTitle = FirstLine(idResource);
  if (m_strTitle.IsEmpty() && AfxGetApp()) m_strTitle = AfxGetAppName();
  m_hAccelTable = ::LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(idResource));
  // Create takes width and height as differences, which come out as 640 and 480, while left and
  // top stay CW_USEDEFAULT and leave the placing to the system.
  return Create(nullptr, m_strTitle, style, CRect(CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + 640, CW_USEDEFAULT + 480),
                parent, MAKEINTRESOURCE(idResource), 0, context);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 makes the window's creation fail. The client is created before the layout, so
  // that the first layout already has a pane to place.
  if (Default() == -1) return -1;
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  if (!OnCreateClient(cs, context)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // A frame without a context or view class is valid and simply has no view.
  if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  // The view owns itself from here: it deletes itself when its window goes.
  if (!view->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, id, context)) {
    delete view;
    return nullptr;
  }
  // The first view created becomes the active one, without a call to OnActivateView;
  // InitialUpdateFrame makes that call when it shows the frame.
  if (auto* v = dynamic_cast<CView*>(view); v && !m_pViewActive) m_pViewActive = v;
  return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (old == view) return;
  // Set before the notifications, so a handler that asks for the active view gets the new one. The
  // old view is told first.
  m_pViewActive = view;
  if (notify) {
    if (old) old->OnActivateView(FALSE, view, old);
    if (view) view->OnActivateView(TRUE, view, old);
  }
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::RecalcLayout(BOOL) {
  // The bars take their edges first, and the first pane gets the room that remains.
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
}

void CFrameWnd::OnSize(UINT type, int, int) {
  Default();
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::UpdateFrameTitleForDocument(const char* docName) {
  CString title;
  const CString app = m_strTitle;
  if (docName && *docName) {
    // With the title "Editor", document "a.wav" and m_nWindow 2, the prefix style gives "a.wav:2 -
    // Editor" and the other "Editor - a.wav:2". A window number of 0 is not shown.
    if (frameStyle_ & FWS_PREFIXTITLE) {
      title = CString(docName);
      if (m_nWindow > 0) title.AppendFormat(":%d", m_nWindow);
      title += " - ";
      title += app;
    } else {
      title = app + " - " + docName;
      if (m_nWindow > 0) title.AppendFormat(":%d", m_nWindow);
    }
  } else {
    title = app;
  }
  SetWindowText(title);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  // Without this style the window text stays as it was set by others.
  if (!(frameStyle_ & FWS_ADDTOTITLE)) return;
  CDocument* doc = GetActiveDocument();
  UpdateFrameTitleForDocument(addToTitle && doc ? doc->GetTitle().GetString() : nullptr);
}

void CFrameWnd::ActivateFrame(int show) {
  if (show == -1) show = IsWindowVisible() ? SW_SHOWNORMAL : SW_SHOW;
  ShowWindow(show);
  BringWindowToTop();
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
  // Every view of the frame gets its first update.
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  // Covers a pane that did not become active through CreateView. No notification here: the
  // activation below follows once the frame is shown.
  if (!m_pViewActive) {
    if (auto* view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST))) SetActiveView(view, FALSE);
  }
  if (makeVisible) {
    ActivateFrame();
    if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
  }
  if (doc) doc->UpdateFrameCounts();
  OnUpdateFrameTitle(TRUE);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The active view first (which asks its document), then the frame, then the application when
  // this is the top frame: an MDI child leaves the rest to its main frame.
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (!GetParentFrame()) {
    if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  }
  return FALSE;
}

BOOL CFrameWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The message map has the first say; tips and prompts below are the fallback.
  if (CWnd::OnNotify(wParam, lParam, result)) return TRUE;
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->code == TTN_NEEDTEXT) {
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    *result = 0;
    // A handler of the frame's own named the text already.
    if (info->lpszText) return TRUE;
    UINT id = static_cast<UINT>(header->idFrom);
    // With this flag idFrom is the tool's window handle, not a command id, so the id is read from
    // that window.
    if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT>(::GetWindowLongPtr(reinterpret_cast<HWND>(header->idFrom), GWLP_ID));
    const CString tip = CommandString(info->hinst, id, true);
    std::memset(info->szText, 0, sizeof(info->szText));
    // The text is copied into the notification's own field, because the local string is gone when
    // the tool tip uses it.
    CopyText(tip, info->szText, sizeof(info->szText));
    return TRUE;
  }
  if (header->code == TBN_HOTITEMCHANGE) {
    auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(header->hwndFrom));
    // Bars show prompts for the item under the mouse only with the fly-by style. The FALSE results
    // leave the notification unhandled.
    if (!bar || !(bar->GetBarStyle() & CBRS_FLYBY)) return FALSE;
    auto* hot = reinterpret_cast<NMTBHOTITEM*>(lParam);
    if (hot->idNew && !(hot->dwFlags & HICF_LEAVING)) {
      ShowPrompt(CommandString(nullptr, static_cast<UINT>(hot->idNew), false));
    } else {
      EndPrompt();
    }
    return FALSE;
  }
  return FALSE;
}

void CFrameWnd::ShowPrompt(const CString& text) {
  CFrameWnd* top = GetTopLevelFrame() ? GetTopLevelFrame() : this;
  auto* status = dynamic_cast<CStatusBar*>(top->GetMessageBar());
  if (!status) return;
  // Saved only for the first of a run of prompts. Moving from one menu item to the next would
  // otherwise save the previous prompt, and EndPrompt would put that back instead of the original
  // text.
  if (!top->prompting_) top->promptSaved_ = status->GetPaneText(0);
  top->prompting_ = true;
  top->SetMessageText(text);
}

void CFrameWnd::EndPrompt() {
  CFrameWnd* top = GetTopLevelFrame() ? GetTopLevelFrame() : this;
  // Calls without a prompt on show do nothing, so an old saved text can't overwrite the current
  // one.
  if (!top->prompting_) return;
  top->prompting_ = false;
  top->SetMessageText(top->promptSaved_);
}

LRESULT CFrameWnd::OnMenuSelectMessage(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), flags = HIWORD(wParam);
  // The menu closed.
  if (flags == 0xFFFF && lParam == 0) {
    EndPrompt();
    return 0;
  }
  // For a pop-up the low word is its position, not a command id, so no string is looked up; an
  // empty prompt replaces that of the item before.
  ShowPrompt((flags & (MF_POPUP | MF_SEPARATOR)) || id == 0 ? CString() : CommandString(nullptr, id, false));
  return 0;
}

CWnd* CFrameWnd::GetMessageBar() { return GetControlBar(AFX_IDW_STATUS_BAR); }

void CFrameWnd::SetMessageText(const char* text) {
  CFrameWnd* top = GetParentFrame() ? GetTopLevelFrame() : this;
  if (auto* status = dynamic_cast<CStatusBar*>(top->GetMessageBar())) status->SetPaneText(0, text ? text : "");
}

void CFrameWnd::SetMessageText(UINT id) { SetMessageText(CommandString(nullptr, id, false)); }

void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* cmdUI) {
  int key = 0;
  switch (cmdUI->m_nID) {
    case ID_INDICATOR_CAPS: key = VK_CAPITAL; break;
    case ID_INDICATOR_NUM: key = VK_NUMLOCK; break;
    case ID_INDICATOR_SCRL: key = VK_SCROLL; break;
    default: break;  // no kana key here
  }
  // The low bit of GetKeyState is the toggle state; the high bit only says that the key is down.
  // An indicator without a key stays disabled.
  cmdUI->Enable(key && (::GetKeyState(key) & 1));
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  // A translated key has been sent as a command, and the non-zero result keeps the message from
  // being dispatched as well.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable) {
    return ::TranslateAccelerator(m_hWnd, m_hAccelTable, msg);
  }
  return FALSE;
}

void CFrameWnd::OnClose() {
  CWinApp* app = AfxGetApp();
  CDocument* doc = GetActiveDocument();
  // A refusal in SaveAllModified, such as Cancel in the save question, leaves the whole
  // application open, with no document closed yet.
  if (app && app->m_pMainWnd == this) {
    // Closing the main window closes every document first.
    if (!app->SaveAllModified()) return;
    app->CloseAllDocuments(FALSE);
    if (!::IsWindow(m_hWnd)) return;
    DestroyWindow();
    return;
  }
  // The document may refuse. With two views on it only this window goes; with one, the document
  // itself is closed.
  if (doc && !doc->CanCloseFrame(this)) return;
  if (doc && doc->Views().size() <= 1) {
    // The document's last frame: the document closes with it.
    doc->OnCloseDocument();
    return;
  }
  DestroyWindow();
}

BOOL CFrameWnd::OnQueryEndSession() {
  CWinApp* app = AfxGetApp();
  // Only the main frame asks about unsaved documents, so the questions aren't repeated for other
  // frames. FALSE objects to the end of the session.
  if (app && app->m_pMainWnd == this) return app->SaveAllModified();
  return TRUE;
}

void CFrameWnd::OnEndSession(BOOL ending) {
  CWinApp* app = AfxGetApp();
  // The message also comes with FALSE when the session goes on after all; the documents must then
  // stay open.
  if (!ending || !app || app->m_pMainWnd != this) return;
  app->CloseAllDocuments(TRUE);
  // Called from here because the process may be ended once this message returns, before the
  // message loop gets to finish.
  app->ExitInstance();
}

void CFrameWnd::OnDestroy() {
  // Floating bars go with their frame: their mini frames are top-level windows of their own.
  for (CControlBar* bar : bars_) {
    if (CMiniFrameWnd* mini = bar->m_pFloatFrame) {
      // Cleared before the windows go, so code that runs during their destruction doesn't find the
      // mini frame through the bar.
      bar->m_pFloatFrame = nullptr;
      if (bar->floating_ && bar->m_hWnd) bar->DestroyWindow();
      mini->DestroyWindow();
    }
  }
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    ::PostQuitMessage(0);
  }
  Default();
}

void CFrameWnd::PostNcDestroy() {
  CWinApp* app = AfxGetApp();
  // Cleared here and not in OnDestroy, which still compares against it to decide on ending the
  // message loop.
  if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
  // Frames must therefore be created with new, and no pointer to one may be used after its window
  // is destroyed.
  delete this;
}

// Runs the update handler of each command in the pop-up. The last argument of DoUpdate disables a
// command that has no handler, so it is off for system commands and for frames that clear
// m_bAutoMenuEnable.
void CFrameWnd::UpdateMenuItems(HMENU popup) {
  CCmdUI state;
  state.m_pMenu = popup;
  state.m_nIndexMax = static_cast<UINT>(::GetMenuItemCount(popup));
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    const UINT id = ::GetMenuItemID(popup, static_cast<int>(state.m_nIndex));
    if (id == 0 || id == UINT(-1)) continue;  // separators and pop-ups
    state.m_nID = id;
    // System commands (a maximized child's menu) and the window list are not routed.
    state.DoUpdate(this, m_bAutoMenuEnable && id < kFirstSystemCommand);
    // The recent-file list may have changed the number of items.
    state.m_nIndexMax = static_cast<UINT>(::GetMenuItemCount(popup));
  }
}

void CFrameWnd::OnInitMenuPopup(HMENU popup, UINT, BOOL sysMenu) {
  Default();
  // States are refreshed just before the menu appears. The system menu is left to the default
  // handling.
  if (!sysMenu) UpdateMenuItems(popup);
}

void CFrameWnd::BeginModalState() {
  // Calls nest: after two begins and one end the frame is still disabled, and the second end
  // enables it. An end without a begin is ignored, so the depth can't drop below zero.
  if (modalDepth_++ == 0 && m_hWnd) EnableWindow(FALSE);
}

void CFrameWnd::EndModalState() {
  if (modalDepth_ == 0) return;
  if (--modalDepth_ == 0 && m_hWnd) EnableWindow(TRUE);
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  for (CControlBar* bar : bars_) {
    // Hidden bars cost nothing at idle time.
    if (bar->m_hWnd && bar->IsWindowVisible()) bar->OnUpdateCmdUI(this, TRUE);
  }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUIMessage(WPARAM, LPARAM) {
  OnIdleUpdateCmdUI();
  // Idle time also refreshes the title, so a renamed document shows up without a call of its own.
  OnUpdateFrameTitle(TRUE);
  return 0;
}

LRESULT CFrameWnd::OnSetText(WPARAM, LPARAM) { return Default(); }

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* cmdUI) {
  CControlBar* bar = GetControlBar(cmdUI->m_nID);
  if (!bar) {
    // The id range is wider than the bars present; an id without one is passed on so that another
    // handler may take it.
    cmdUI->ContinueRouting();
    return;
  }
  cmdUI->SetCheck(bar->IsWindowVisible() || (bar->m_pFloatFrame && bar->m_pFloatFrame->IsWindowVisible()));
}

BOOL CFrameWnd::OnBarCheck(UINT id) {
  CControlBar* bar = GetControlBar(id);
  if (!bar) return FALSE;
  const bool visible = bar->IsWindowVisible() || (bar->m_pFloatFrame && bar->m_pFloatFrame->IsWindowVisible());
  ShowControlBar(bar, !visible);
  return TRUE;
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* bar : bars_) {
    // A bar without a window has no control id to compare and is passed over.
    if (bar->m_hWnd && static_cast<UINT>(bar->GetDlgCtrlID()) == id) return bar;
  }
  return nullptr;
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT side) {
  if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
  bar->m_pDockSite = this;
  // A side of 0 keeps the edge the bar already has; otherwise the alignment bits are replaced as a
  // group.
  if (side) bar->m_dwStyle = (bar->m_dwStyle & ~CBRS_ALIGN_ANY) | side;
  if (bar->floating_) {
    bar->SetParent(this);
    // The mini frame is hidden, not destroyed: FloatControlBar uses it again the next time.
    if (bar->m_pFloatFrame) bar->m_pFloatFrame->ShowWindow(SW_HIDE);
    bar->floating_ = false;
  }
  RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point) {
  if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
  bar->m_pDockSite = this;
  if (!bar->m_pFloatFrame) {
    auto* mini = new CMiniFrameWnd;
    CString title;
    bar->GetWindowText(title);
    if (!mini->Create(nullptr, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, CRect(0, 0, 200, 60), this)) return;
    bar->m_pFloatFrame = mini;
  }
  CRect r;
  bar->GetWindowRect(&r);
  const CSize size = bar->CalcFixedLayout(FALSE, TRUE);
  // A docked bar can span the whole frame: one 1200 wide floats at 400, one 150 wide keeps its
  // width, and one with no width yet gets 200.
  const int width = std::min(r.Width() > 0 ? r.Width() : 200, 400);
  bar->SetParent(bar->m_pFloatFrame);
  bar->MoveWindow(0, 0, width, size.cy);
  // Starts as the client area the bar needs; the adjustment adds caption and borders, so the bar
  // isn't cut off by them.
  RECT frame{0, 0, width, size.cy};
  ::AdjustWindowRectEx(&frame, bar->m_pFloatFrame->GetStyle(), FALSE, bar->m_pFloatFrame->GetExStyle());
  bar->m_pFloatFrame->MoveWindow(point.x, point.y, frame.right - frame.left, frame.bottom - frame.top);
  bar->floating_ = true;
  bar->floatPoint_ = point;
  bar->m_pFloatFrame->ShowWindow(bar->IsWindowVisible() ? SW_SHOWNOACTIVATE : SW_HIDE);
  RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
  bar->ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
  // A floating bar's mini frame follows it, or an empty captioned window would stay behind.
  if (bar->floating_ && bar->m_pFloatFrame) bar->m_pFloatFrame->ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
  RecalcLayout();
}

void CFrameWnd::SaveBarState(const char* profileName) const {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  int index = 0;
  for (CControlBar* bar : bars_) {
    if (!bar->m_hWnd) continue;
    CString section;
    // Numbers only bars that have a window, so sections run without gaps: "Main-Bar0",
    // "Main-Bar1". The count written to "Main-Summary" at the end tells LoadBarState how many to
    // read.
    section.Format("%s-Bar%d", profileName, index++);
    app->WriteProfileInt(section, "BarID", bar->GetDlgCtrlID());
    const bool visible = bar->floating_ && bar->m_pFloatFrame ? bar->m_pFloatFrame->IsWindowVisible() : bar->IsWindowVisible();
    app->WriteProfileInt(section, "Visible", visible ? 1 : 0);
    app->WriteProfileInt(section, "Floating", bar->floating_ ? 1 : 0);
    app->WriteProfileInt(section, "DockSide", static_cast<int>(bar->m_dwStyle & CBRS_ALIGN_ANY));
    CPoint at = bar->floatPoint_;
    // The user may have dragged the mini frame since it was placed, so its present corner is
    // saved. A docked bar saves the point where it last floated.
    if (bar->floating_ && bar->m_pFloatFrame) {
      CRect r;
      bar->m_pFloatFrame->GetWindowRect(&r);
      at = r.TopLeft();
    }
    app->WriteProfileInt(section, "XPos", at.x);
    app->WriteProfileInt(section, "YPos", at.y);
  }
  CString summary;
  summary.Format("%s-Summary", profileName);
  app->WriteProfileInt(summary, "Bars", index);
}

void CFrameWnd::LoadBarState(const char* profileName) {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  CString summary;
  summary.Format("%s-Summary", profileName);
  // The bars must already be created and known to this frame, since they are found by id. With
  // nothing saved the count is 0 and the present arrangement stays.
  const int count = static_cast<int>(app->GetProfileInt(summary, "Bars", 0));
  for (int i = 0; i < count; ++i) {
    CString section;
    section.Format("%s-Bar%d", profileName, i);
    const UINT id = app->GetProfileInt(section, "BarID", 0);
    CControlBar* bar = GetControlBar(id);
    if (!bar) continue;  // a bar this version no longer has
    const BOOL visible = app->GetProfileInt(section, "Visible", 1) != 0;
    const DWORD side = app->GetProfileInt(section, "DockSide", static_cast<int>(bar->m_dwStyle & CBRS_ALIGN_ANY));
    // Set before docking, because DockControlBar is called below without a side and keeps these
    // bits. A saved side of 0 changes nothing.
    if (side & CBRS_ALIGN_ANY) bar->m_dwStyle = (bar->m_dwStyle & ~CBRS_ALIGN_ANY) | (side & CBRS_ALIGN_ANY);
    bar->ShowWindow(visible ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (app->GetProfileInt(section, "Floating", 0)) {
      FloatControlBar(bar, CPoint(static_cast<int>(app->GetProfileInt(section, "XPos", 0)),
                                  static_cast<int>(app->GetProfileInt(section, "YPos", 0))));
    } else {
      DockControlBar(bar);
    }
    // Applied again once the bar has its place, since a floating bar's mini frame has to follow
    // the saved visibility too.
    ShowControlBar(bar, visible);
  }
  RecalcLayout();
}

// ---- CMiniFrameWnd ----

IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

BOOL CMiniFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  CFrameWnd::PreCreateWindow(cs);
  // Set after the base class has filled in the window class; the tool window style gives a small
  // caption and no task bar button.
  cs.dwExStyle |= WS_EX_TOOLWINDOW;
  return TRUE;
}

BOOL CMiniFrameWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent, UINT) {
  m_strTitle = title ? title : "";
  const CRect r = rect;
  // Owned by the parent but not inside it: a tool window floats over the main window.
  return CreateEx(WS_EX_TOOLWINDOW, className, title, (style & ~WS_CHILD) | WS_POPUP, r.left, r.top, r.Width(),
                  r.Height(), parent ? parent->m_hWnd : nullptr, nullptr, nullptr);
}
