/*
 * Builds an MDI document window around a status bar and the document's view. Creation first
 * adjusts the frame's rectangle and style, then makes the bar, then lets the base class create the
 * client. On each size message the bar settles at the bottom, its pane edges are worked out from
 * the new width, and the view is cut short by the bar's height, so those steps depend on their
 * order. The title is rebuilt from the document's state, and a double click on the middle pane
 * goes to a handler installed from outside.
 */
#include "editor/shell/child_frame.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/debug_line.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "ui/controls.h"
#include "ui/framework/document.h"
#include "ui/framework/gdi_wrappers.h"
#include "ui/framework/view.h"

namespace {

constexpr UINT kOverwriteProtectedText = 20334;
constexpr UINT kModifiedText = 20333;

// A function-local static is constructed on first use, so a handler may be installed even while
// other static objects are still being initialised.
std::function<void(CDocument*)>& SampleTypeRequest() {
  static std::function<void(CDocument*)> request;
  return request;
}

}  // namespace

void SetSampleTypeRequest(std::function<void(CDocument*)> request) { SampleTypeRequest() = std::move(request); }

// The flags count only when there is a document; without one the string table isn't touched. Title
// "Song", modified, window 2 gives "Song", the modified text, then ":2".
std::string ChildFrameTitle(const std::string& title, bool hasDocument, bool overwriteProtected, bool modified,
                            int windowNumber) {
  std::string text = title;
  if (hasDocument) {
    ResourceText strings;
    if (overwriteProtected) text += strings.Load(kOverwriteProtectedText);
    if (modified) text += strings.Load(kModifiedText);
  }
  if (windowNumber > 0) text += ":" + std::to_string(windowNumber);
  return text;
}

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CMDIChildWnd::PreCreateWindow(cs)) return FALSE;
  // Cleared after the base call, so an edge style set by the base class doesn't survive.
  cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
  // The first document window leaves the tool windows beside it uncovered.
  auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  if (main && main->m_wndMDIClient.children.empty()) {
    const CRect fitted = main->FirstDocumentRect(CRect(cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy));
    cs.x = fitted.left;
    cs.y = fitted.top;
    cs.cx = fitted.Width();
    cs.cy = fitted.Height();
    // A converted copy for the debug line only; cs keeps the coordinates that FirstDocumentRect
    // returned.
    POINT origin{fitted.left, fitted.top};
    ::ClientToScreen(main->m_hWndMDIClient, &origin);
    ShellDebug("first document window: %ld %ld %d %d", static_cast<long>(origin.x), static_cast<long>(origin.y),
               fitted.Width(), fitted.Height());
  }
  return TRUE;
}

// Returns 0 when there is no bar, no device context or no metrics. Callers then get pane edges
// that coincide instead of an error.
int CChildFrame::CharWidth() const {
  if (!status_.m_hWnd) return 0;
  HDC dc = ::GetDC(status_.m_hWnd);
  TEXTMETRIC metrics{};
  const BOOL ok = dc && ::GetTextMetrics(dc, &metrics);
  if (dc) ::ReleaseDC(status_.m_hWnd, dc);
  return ok ? metrics.tmAveCharWidth : 0;
}

BOOL CChildFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  CRect client;
  GetClientRect(&client);
  if (!status_.CreateEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, client.Width(), 20), this,
                        kChildStatusBarId)) {
    // No window without its status bar.
    return FALSE;
  }
  const int w = CharWidth();
  // Right edges, not widths: panes of 10, 21 and 10 characters counted from the left. They are
  // provisional, as LayOutPanes replaces them on the first WM_SIZE.
  const int edges[3] = {10 * w, 31 * w, 41 * w};
  status_.SendMessage(SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
  for (WPARAM part = 0; part < 3; ++part) status_.SendMessage(SB_SETTEXT, part, reinterpret_cast<LPARAM>(""));
  return CMDIChildWnd::OnCreateClient(cs, context);
}

// Anchors the last two panes to the right end, 21 and 10 characters wide, and leaves the rest to
// the first. With a width of 800 and characters of 7 the edges are 583, 730 and 800.
void CChildFrame::LayOutPanes() {
  if (!status_.m_hWnd) return;
  CRect client;
  status_.GetClientRect(&client);
  const int w = CharWidth(), width = client.Width();
  const int edges[3] = {width - 31 * w, width - 10 * w, width};
  status_.SendMessage(SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

void CChildFrame::RecalcLayout(BOOL notify) {
  CMDIChildWnd::RecalcLayout(notify);
  // The view leaves the status bar's strip free.
  CWnd* view = GetDlgItem(AFX_IDW_PANE_FIRST);
  if (!view || !status_.m_hWnd || !status_.IsWindowVisible()) return;
  CRect client, bar;
  GetClientRect(&client);
  status_.GetWindowRect(&bar);
  // Must follow the base layout, which places the view without regard to this bar. The clamp keeps
  // the height from going negative when the frame is shorter than the bar.
  view->MoveWindow(0, 0, client.Width(), std::max(0, client.Height() - bar.Height()));
}

LRESULT CChildFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCLBUTTONDOWN:
      // The edit is closed before the base class acts on the click, which still gets the message
      // afterwards.
      if (CQnApp* app = QnApp()) app->CloseInPlaceEdit();
      break;
    case WM_SIZE: {
      const LRESULT result = CMDIChildWnd::WindowProc(message, wParam, lParam);
      // The bar keeps to the bottom edge, then its first pane takes what the width leaves.
      if (status_.m_hWnd) status_.SendMessage(WM_SIZE, wParam, lParam);
      LayOutPanes();
      // Comes last because it measures the bar's window rectangle, which is right only after the
      // bar has handled its own WM_SIZE.
      RecalcLayout();
      return result;
    }
    case WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
        // The minimum width follows the skin: an image 100 wide gives 252.
        info->ptMinTrackSize = POINT{2 * GetSkinImageSize(21).cx + 52, 161};
      }
      break;
    default: break;
  }
  return CMDIChildWnd::WindowProc(message, wParam, lParam);
}

BOOL CChildFrame::PreTranslateMessage(MSG* msg) {
  // Caught here, before the message is dispatched to the bar. Its coordinates are relative to the
  // bar's client area, as is the rectangle from SB_GETRECT, so the two compare directly.
  if (msg->message == WM_LBUTTONDBLCLK && status_.m_hWnd && msg->hwnd == status_.m_hWnd) {
    RECT pane{};
    if (status_.SendMessage(SB_GETRECT, 1, reinterpret_cast<LPARAM>(&pane))) {
      const POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
      // Both edges of the pane count.
      if (p.x >= pane.left && p.x <= pane.right && p.y >= pane.top && p.y <= pane.bottom) {
        CDocument* document = GetActiveDocument();
        if (document && SampleTypeRequest()) SampleTypeRequest()(document);
        return TRUE;
      }
    }
  }
  return CMDIChildWnd::PreTranslateMessage(msg);
}

void CChildFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->OnUpdateFrameTitle(addToTitle);
  if (!(frameStyle_ & FWS_ADDTOTITLE) || !addToTitle) return;
  CDocument* document = GetActiveDocument();
  // The cast yields null for another document type or for no document, and the protection text is
  // then left out.
  auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
  const std::string title =
      ChildFrameTitle(document ? document->GetTitle().GetString() : m_strTitle.GetString(), document != nullptr,
                      multiTrack && multiTrack->IsReadOnly(), document && document->IsModified(), m_nWindow);
  CString now;
  GetWindowText(now);
  // Setting the text only on a change spares the caption needless repaints; the window menu below
  // is refreshed either way.
  if (title != now.GetString()) SetWindowText(title.c_str());
  if (CMDIFrameWnd* main = GetMDIFrame()) main->m_wndMDIClient.RefreshWindowMenu();
}
