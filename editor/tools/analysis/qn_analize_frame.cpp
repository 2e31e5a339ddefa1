/*
 * Provides the frame window of the frequency analysis, with a control bar on top, a status bar
 * below and the analysis view between them. InstallAnalysisWindow registers two hooks: one creates
 * the frame, and the other creates the view inside that frame, so they must run in this order.
 * Commands go to the view before the frame, and closing hides the window instead of destroying it.
 */
#include "editor/tools/analysis/qn_analize_frame.h"

#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/analysis/analysis_ids.h"
#include "editor/tools/analysis/qn_analize_wnd.h"
#include "ui/framework/app.h"
#include "ui/icons.h"

namespace {

constexpr char kClassName[] = "QnAnalizeFrame";
constexpr UINT kStatusBarId = 1;

}  // namespace

IMPLEMENT_DYNCREATE(CQnAnalizeFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CQnAnalizeFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CQnAnalizeFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // Cleared after the base call so that a client edge set there does not survive.
  cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
  return TRUE;
}

BOOL CQnAnalizeFrame::Create(CWnd* parent) {
  // The static initialiser registers the class on the first call and keeps the outcome, since
  // registering the same name again would fail. After a failure Create passes a null class name.
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CWnd::AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClass(&wc) != 0;
  }();
  ResourceText title;
  const DWORD style = WS_POPUPWINDOW | WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  return CFrameWnd::Create(registered ? kClassName : nullptr, title.Load(IDS_FREQUENCY_ANALYSIS), style,
                           CRect(0, 0, 320, 240), parent, MAKEINTRESOURCE(IDR_ANALIZE_FRAME), WS_EX_WINDOWEDGE);
}

CQnAnalizeWnd* CQnAnalizeFrame::CreateView() {
  auto window = std::make_unique<CQnAnalizeWnd>();
  // The view takes the pane id that RecalcLayout gives the remaining space to; another id would
  // leave it out of the layout. If creation fails, the unique_ptr deletes the object.
  if (!window->Create(this, AFX_IDW_PANE_FIRST)) return nullptr;
  view_ = window.release();
  RecalcLayout();
  return view_;
}

// A result of -1 makes window creation fail, so the frame does not exist without both bars. The
// panes must be set before LayoutPanes, which does nothing while there are fewer than two.
int CQnAnalizeFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  if (!bar_.Create(this, IDD_ANALIZE_BAR, CBRS_TOP, IDC_ANALIZE_BAR)) return -1;
  if (!status_.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId)) return -1;
  const UINT panes[2] = {ID_SEPARATOR, ID_SEPARATOR};
  status_.SetIndicators(panes, 2);
  LayoutPanes(true);
  status_.SetPaneText(0, "");
  status_.SetPaneText(1, "");
  return 0;
}

int CQnAnalizeFrame::AverageCharWidth() {
  CClientDC dc(&status_);
  TEXTMETRIC tm{};
  ::GetTextMetrics(dc.GetSafeHdc(), &tm);
  // The fallback of 6 keeps the pane widths above zero when the font reports no width.
  return tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 6;
}

void CQnAnalizeFrame::LayoutPanes(bool creating) {
  // Size messages can arrive while the frame is still being created, before the status bar or its
  // panes exist.
  if (!status_.m_hWnd || status_.GetCount() < 2) return;
  const int cw = AverageCharWidth();
  // At creation the panes end at 10 and 30 character widths; afterwards the second takes the
  // last 20 and the first the rest.
  status_.SetPaneInfo(0, ID_SEPARATOR, creating ? SBPS_NORMAL : SBPS_STRETCH, 10 * cw);
  status_.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, 20 * cw);
}

void CQnAnalizeFrame::OnSize(UINT type, int cx, int cy) {
  CFrameWnd::OnSize(type, cx, cy);
  LayoutPanes(false);
}

// The base handler is not called, so the frame and its view live on and can be shown again.
void CQnAnalizeFrame::OnClose() { ShowWindow(SW_HIDE); }

LRESULT CQnAnalizeFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CFrameWnd::WindowProc(message, wParam, lParam);
  // A disabled frame disables its owner, the main frame, with it.
  if (message == WM_ENABLE) {
    // A modal dialog that disables this frame thus blocks the main frame too, and the later
    // enabling message, with a non-zero wParam, releases both.
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER)) ::EnableWindow(owner, wParam != 0);
  }
  return result;
}

void CQnAnalizeFrame::RecalcLayout(BOOL) {
  // The bar (1002) and the status bar (1) have ids of their own, outside the framework's range.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST);
}

BOOL CQnAnalizeFrame::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The window handle is checked as well, because the object can exist without a window. What the
  // view does not handle goes on to the frame.
  if (view_ && view_->m_hWnd && view_->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// Null until the bar has been created, so callers must check the result.
HWND CQnAnalizeFrame::TrackList() const { return bar_.m_hWnd ? ::GetDlgItem(bar_.m_hWnd, IDC_ANALIZE_TRACK_LIST) : nullptr; }

void CQnAnalizeFrame::SetPaneText(int pane, const char* text) {
  if (status_.m_hWnd) status_.SetPaneText(pane, text);
}

void CQnAnalizeFrame::UpdateBar() {
  // The bar asks this frame about its buttons, and OnCmdMsg passes the question to the view. TRUE
  // disables buttons that have no handler.
  if (bar_.m_hWnd) bar_.OnUpdateCmdUI(this, TRUE);
}

void InstallAnalysisWindow() {
  ToolWindowHooks& hooks = GetToolWindowHooks();
  hooks.analysis.createFrame = [](CFrameWnd* main) -> CFrameWnd* {
    auto frame = std::make_unique<CQnAnalizeFrame>();
    if (!frame->Create(main)) return nullptr;
    // Ownership leaves the unique_ptr only after the window has been created; a failed Create
    // deletes the object and returns null.
    return frame.release();
  };
  hooks.analysis.createHosted = [](CFrameWnd* frame) -> AnalysisHost* {
    // A frame of another class, or a null one, gives a null host instead of a bad cast.
    auto* analysis = dynamic_cast<CQnAnalizeFrame*>(frame);
    return analysis ? analysis->CreateView() : nullptr;
  };
}
