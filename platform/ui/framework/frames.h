// Frame windows: the frame with its bars, active view and command routing; the MDI main frame with
// its client, child list and window menu; MDI child frames; mini frames of tool windows; and the
// control bars that dock along a frame's edges.
#pragma once

#include <vector>

#include "ui/framework/wnd.h"

class CDocument;
class CDocTemplate;
class CView;
class CMDIChildWnd;

// Standard command ids.
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_FILE_MRU_FILE1 0xE110
#define ID_FILE_MRU_FILE16 0xE11F
#define ID_FILE_MRU_FIRST ID_FILE_MRU_FILE1
#define ID_FILE_MRU_LAST ID_FILE_MRU_FILE16
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define ID_WINDOW_NEW 0xE130
#define ID_WINDOW_ARRANGE 0xE131
#define ID_WINDOW_CASCADE 0xE132
#define ID_WINDOW_TILE_HORZ 0xE133
#define ID_WINDOW_TILE_VERT 0xE134
#define ID_NEXT_PANE 0xE150
#define ID_PREV_PANE 0xE151
#define ID_VIEW_TOOLBAR 0xE800
#define ID_VIEW_STATUS_BAR 0xE801
#define AFX_IDW_CONTROLBAR_FIRST 0xE800
#define AFX_IDW_CONTROLBAR_LAST 0xE8FF
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_PANE_LAST 0xE9FF
// The window menu's child entries.
#define AFX_IDM_FIRST_MDICHILD 0xFF00
#define AFX_IDM_MAX_MDICHILD 9

// Commands from here up are system commands, sent as WM_SYSCOMMAND, never routed.
inline constexpr UINT kFirstSystemCommand = 0xF000;

// Frame styles.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L

// Docking sides of bars and frames.
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_TOP (CBRS_ALIGN_TOP)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM)
// Bar styles: tips over the buttons, the prompt in the message pane while the pointer is on one,
// sizing, and the gripper at the bar's start. They are the bar's own, not the window's.
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_SIZE_DYNAMIC 0x0400L
#define CBRS_SIZE_FIXED 0x0800L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ALL 0x0040FFFFL
// The idle text of the message pane.
#define AFX_IDS_IDLEMESSAGE 0xE001

// What a frame's OnCreateClient gets: the view class and document to make the view of.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  class CFrameWnd* m_pCurrentFrame = nullptr;
};

// A bar along an edge of its frame, or floating in a mini frame of its own. Bars are updated from
// their frame's idle processing and keep their place in the saved bar state.
class VS_PLATFORM_API CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  CControlBar();
  ~CControlBar() override;
  // Size along the frame edge: the bar's fixed thickness.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  BOOL IsBottomBar() const { return (m_dwStyle & CBRS_ALIGN_BOTTOM) != 0; }
  BOOL IsFloating() const { return floating_; }
  void EnableDocking(DWORD sides) { m_dwDockStyle = sides; }
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  // Thickness of the bar along its edge.
  int m_nHeight = 24;
  DWORD m_dwStyle = CBRS_ALIGN_TOP;
  DWORD m_dwDockStyle = 0;
  class CMiniFrameWnd* m_pFloatFrame = nullptr;

 protected:
  friend class CFrameWnd;
  bool floating_ = false;
  CFrameWnd* m_pDockSite = nullptr;
  CPoint floatPoint_;
};

class VS_PLATFORM_API CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  CFrameWnd();
  ~CFrameWnd() override;
  BOOL IsFrameWnd() const override { return TRUE; }

  // Creates the frame from a resource id: its menu, accelerators and title (string of the id, the
  // part before the first "\n").
  virtual BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);
  BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
              const char* menuName = nullptr, DWORD exStyle = 0, CCreateContext* context = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);

  virtual CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }
  virtual void RecalcLayout(BOOL notify = TRUE);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void UpdateFrameTitleForDocument(const char* docName);
  virtual void ActivateFrame(int show = -1);
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  // A frame whose window number is above 0 shows ":n" after the title (several windows on one document).
  int m_nWindow = 0;
  // Updates the command state of the frame's bars; called from idle processing.
  void OnIdleUpdateCmdUI();
  // While a job of this frame runs modally: the frame is disabled (its WM_ENABLE handler may pass
  // that on to its owner). Calls nest; the last End enables it again.
  void BeginModalState();
  void EndModalState();
  BOOL InModalState() const { return modalDepth_ > 0; }

  // Docking and bars.
  void EnableDocking(DWORD sides) { m_dwDockSides = sides; }
  void DockControlBar(CControlBar* bar, UINT side = 0);
  void FloatControlBar(CControlBar* bar, CPoint point);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = FALSE);
  CControlBar* GetControlBar(UINT id) const;
  // Saved bar state: for each bar, a section profileName "-Bar%d" holding its id, visibility,
  // floating flag and floating position; profileName "-Summary" holds the count.
  void SaveBarState(const char* profileName) const;
  void LoadBarState(const char* profileName);
  const std::vector<CControlBar*>& Bars() const { return bars_; }

  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  // After the message map: tips of bar buttons (TTN_NEEDTEXT) get the part of the command's string
  // after "\n" unless a handler named a text already, and the fly-by prompts of CBRS_FLYBY bars.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void PostNcDestroy() override;
  // The text of the status bar's message pane (the top-level frame's); an id names the part of
  // a string before "\n".
  void SetMessageText(const char* text);
  void SetMessageText(UINT id);
  CWnd* GetMessageBar();
  // Key indicators show while their toggle key is on.
  void OnUpdateKeyIndicator(CCmdUI* cmdUI);
  HMENU m_hMenuDefault = nullptr;
  HACCEL m_hAccelTable = nullptr;
  // Menu items without any handler are disabled.
  BOOL m_bAutoMenuEnable = TRUE;
  CString m_strTitle;
  UINT m_nIDHelp = 0;

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnClose();
  void OnDestroy();
  // The session's end: the main frame lets it end once every modified document was saved or
  // given up, and when it ends closes every document and runs the application's ExitInstance.
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL ending);
  void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
  LRESULT OnIdleUpdateCmdUIMessage(WPARAM, LPARAM);
  // The highlighted menu item's prompt in the message pane while a menu is open.
  LRESULT OnMenuSelectMessage(WPARAM, LPARAM);
  LRESULT OnSetText(WPARAM, LPARAM);
  void OnUpdateControlBarMenu(CCmdUI* cmdUI);
  BOOL OnBarCheck(UINT id);
  DECLARE_MESSAGE_MAP()

 protected:
  friend class CControlBar;
  CView* m_pViewActive = nullptr;
  DWORD m_dwDockSides = 0;
  std::vector<CControlBar*> bars_;
  UINT idResource_ = 0;
  DWORD frameStyle_ = 0;
  // A command's prompt in the top frame's message pane (a tool-bar button under the pointer, a
  // highlighted menu item), and the pane's text back again.
  void ShowPrompt(const CString& text);
  void EndPrompt();
  // The message pane's text before a prompt replaced it.
  CString promptSaved_;
  bool prompting_ = false;
  int modalDepth_ = 0;
  // Updates the items of a menu through the routing (used for pop-ups and by tests).
 public:
  void UpdateMenuItems(HMENU popup);
};

// The frame of a tool window: a small caption, owned by the main window.
class VS_PLATFORM_API CMiniFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniFrameWnd)
 public:
  BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
              UINT id = 0);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

// The client window of the MDI frame: the parent of the child frames.
class VS_PLATFORM_API CMDIClientWnd : public CWnd {
 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  class CMDIFrameWnd* m_pFrame = nullptr;
  HMENU m_hWindowMenu = nullptr;
  std::vector<HWND> children;  // in creation order
  HWND active = nullptr;
  void Activate(HWND child);
  // The keyboard to the active child's view, as the user's activation (a click, a key, the window
  // menu) gives it; an activation by a program leaves the focus where it is.
  void FocusActive();
  void RefreshWindowMenu();
  void Cascade();
  void Tile(UINT how);
};

class VS_PLATFORM_API CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIFrameWnd)
 public:
  CMDIFrameWnd();
  ~CMDIFrameWnd() override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  // The window menu: the pop-up of the frame's menu that lists the child windows.
  virtual HMENU GetWindowMenuPopup(HMENU menuBar);
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIActivate(CWnd* child);
  void MDINext();
  void MDIPrev();
  void MDICascade();
  void MDITile(UINT how = MDITILE_HORIZONTAL);
  void MDIMaximize(CWnd* child);
  void MDIRestore(CWnd* child);
  // Shows the menu on the frame and the window list in windowMenu; returns the previous menu.
  HMENU MDISetMenu(HMENU frameMenu, HMENU windowMenu);
  CFrameWnd* GetActiveFrame() override;
  CView* GetActiveView() const override;
  CDocument* GetActiveDocument() override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  void RecalcLayout(BOOL notify = TRUE) override;
  // Shows menu (or the frame's default menu when null) with the window list of the current window menu.
  void OnUpdateFrameMenu(HMENU alternative);
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // The keys of the child windows: Ctrl+F6 and Ctrl+Tab activate the next child (with Shift the
  // one before), Ctrl+F4 closes the active one; the modifiers are those the key was pressed with.
  BOOL TranslateMDISysAccel(const MSG* msg, BOOL shift, BOOL control, BOOL alt);
  CMDIClientWnd m_wndMDIClient;
  HWND m_hWndMDIClient = nullptr;
  // A maximized active child lends the menu bar its system menu (position 0) and its three boxes
  // (at the bar's right end); called whenever the child's state or the frame's menu changes.
  void SyncMaximizedChild();

  void OnWindowCommand(UINT id);
  void OnUpdateMDIWindowCmd(CCmdUI* cmdUI);
  void OnWindowNew();
  DECLARE_MESSAGE_MAP()

 private:
  HMENU childSystemMenu_ = nullptr;
  HMENU childSystemMenuBar_ = nullptr;  // the bar that holds it now
};

class VS_PLATFORM_API CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)
 public:
  BOOL LoadFrame(UINT idResource, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy();
  void MDIMaximize();
  void MDIRestore();
  void ActivateFrame(int show = -1) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL DestroyWindow() override;
  // The menu the main frame shows while this child is active (the document template's).
  HMENU m_hMenuShared = nullptr;
  void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  // The child's border and caption, with its boxes, as the layer paints captions.
  LRESULT OnNcPaint(WPARAM, LPARAM);
  void DrawFrame();
  // Maximized, the child's caption and borders lie outside the client area of the MDI client.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CRect MaximizedRect() const;
  LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
