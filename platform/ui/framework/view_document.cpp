/*
 * Implements views, scrolling views and the documents they show. A document lists its views and
 * each view points back to it; AddView, RemoveView and both destructors keep the two sides in
 * step. When the last view leaves, an auto-deleting document closes itself, so a call that removes
 * a view can end the document's life. Commands pass from view to document to document template.
 * Saving runs through DoSave to the virtual OnSaveDocument, and mail goes through a process-wide
 * hook or link.
 */
#include <algorithm>

#include "ui/framework/app.h"
#include "ui/framework/view.h"

// ---- CView ----

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView() {
  // The pointer is null if the document was destroyed first. RemoveView may delete the document,
  // so it must not be used afterwards.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) {
    cs.lpszClass = RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW),
                                     reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1)), nullptr);
  }
  return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
  // Default creation runs first, so a window that fails to be created never joins the document's
  // list.
  if (Default() == -1) return -1;
  // The cast is unchecked: whoever creates a view must pass either null or a CCreateContext as the
  // creation parameter.
  if (auto* context = static_cast<CCreateContext*>(cs->lpCreateParams); context && context->m_pCurrentDoc) {
    context->m_pCurrentDoc->AddView(this);
  }
  return 0;
}

void CView::OnDestroy() {
  // The view object is deleted after its window goes, so the frame must not keep it as the active
  // view.
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  Default();
}

// Views must therefore be allocated with new, and nothing may touch one after this call.
void CView::PostNcDestroy() { delete this; }

void CView::OnPaint() {
  CPaintDC dc(this);
  // Preparing comes before drawing so that a scroll view's origin is already shifted when OnDraw
  // runs.
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

// The first showing takes the same path as a later change, with a null sender, so overriding
// OnUpdate alone can cover both.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL activate, CView* activated, CView*) {
  if (activate && activated == this) {
    if (CFrameWnd* frame = GetParentFrame()) frame->SetActiveView(this, FALSE);
  }
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

// ---- CScrollView ----

IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_MOUSEWHEEL()
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int mapMode, SIZE total, SIZE page, SIZE line) {
  mapMode_ = mapMode;
  total_ = total;
  page_ = page;
  line_ = line;
  // The old position may lie beyond the new total; this clamps it and refreshes the bars.
  ScrollToPosition(position_);
}

CPoint CScrollView::MaxPosition() const {
  CRect client;
  GetClientRect(&client);
  // A total width of 1000 in a client 300 wide gives 700; a total of 200 gives 0. The result is
  // never negative, which the clamp in ScrollToPosition depends on.
  return CPoint(std::max(0, total_.cx - client.Width()), std::max(0, total_.cy - client.Height()));
}

void CScrollView::ScrollToPosition(POINT point) {
  const CPoint max = MaxPosition();
  const CPoint next(std::clamp<LONG>(point.x, 0, max.x), std::clamp<LONG>(point.y, 0, max.y));
  if (next != position_) {
    position_ = next;
    Invalidate(TRUE);
  }
  // Done even when the position is unchanged, since the total or the window size may have changed.
  UpdateBars();
}

void CScrollView::UpdateBars() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  // The range is inclusive, hence the total less one. For a total of 1000 and a page of 300 the
  // thumb stops at 999 - 300 + 1 = 700, the same limit as MaxPosition.
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total_.cx - 1),
               static_cast<UINT>(std::max(0, client.Width())), position_.x, 0};
  SCROLLINFO v{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total_.cy - 1),
               static_cast<UINT>(std::max(0, client.Height())), position_.y, 0};
  ::SetScrollInfo(m_hWnd, SB_HORZ, &h, TRUE);
  ::SetScrollInfo(m_hWnd, SB_VERT, &v, TRUE);
}

void CScrollView::OnPrepareDC(CDC* dc) {
  dc->SetMapMode(mapMode_);
  // The origin moves against the scroll: at position 50 with MM_TEXT, what OnDraw puts at 50
  // appears at the client's edge.
  dc->SetViewportOrg(-position_.x, -position_.y);
}

void CScrollView::Scroll(int axis, UINT code, UINT pos) {
  CRect client;
  GetClientRect(&client);
  // Axis 0 is horizontal, 1 vertical. A zero step size means a default: a client 300 high pages by
  // 300 and moves by 30 per line, and a line is at least 1 even in a tiny window.
  const int page = axis == 0 ? (page_.cx ? page_.cx : client.Width()) : (page_.cy ? page_.cy : client.Height());
  const int line = axis == 0 ? (line_.cx ? line_.cx : std::max(1, page / 10)) : (line_.cy ? line_.cy : std::max(1, page / 10));
  int at = axis == 0 ? position_.x : position_.y;
  const int max = axis == 0 ? MaxPosition().x : MaxPosition().y;
  switch (code) {
    case 0: at -= line; break;                // line up / left
    case 1: at += line; break;                // line down / right
    case 2: at -= page; break;                // page up
    case 3: at += page; break;                // page down
    case 4: case 5: at = static_cast<int>(pos); break;  // thumb
    case 6: at = 0; break;                    // top
    case 7: at = max; break;                  // bottom
    default: return;
  }
  // The target may be out of range here; ScrollToPosition clamps it. The other axis keeps its
  // position.
  ScrollToPosition(axis == 0 ? CPoint(at, position_.y) : CPoint(position_.x, at));
}

void CScrollView::OnHScroll(UINT code, UINT pos, HWND) { Scroll(0, code, pos); }
void CScrollView::OnVScroll(UINT code, UINT pos, HWND) { Scroll(1, code, pos); }

BOOL CScrollView::OnMouseWheel(UINT, short delta, CPoint) {
  // A positive delta scrolls up. A delta of -240 gives 6 lines, or 96 units down with the default
  // line of 16.
  const int lines = -delta / WHEEL_DELTA * 3;
  const int line = line_.cy ? line_.cy : 16;
  ScrollToPosition(CPoint(position_.x, position_.y + lines * line));
  return TRUE;
}

void CScrollView::OnSize(UINT, int, int) {
  Default();
  // Growing the window lowers the limit: at 700 of 1000, a client widened from 300 to 500 pulls
  // the position back to 500.
  ScrollToPosition(position_);
}

// ---- CDocument ----

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
  // Views can outlive the document; without this their destructors would call RemoveView on a dead
  // object.
  for (CView* view : views_) view->m_pDocument = nullptr;
}

void CDocument::SetTitle(const char* title) {
  m_strTitle = title ? title : "";
  UpdateFrameCounts();
}

void CDocument::SetPathName(const char* path, BOOL addToMru) {
  m_strPathName = path ? path : "";
  const int slash = m_strPathName.ReverseFind('/');
  // "/docs/a.txt" gives the title "a.txt"; a path without a slash is used whole.
  SetTitle(slash >= 0 ? m_strPathName.Mid(slash + 1) : m_strPathName);
  if (addToMru && AfxGetApp()) AfxGetApp()->AddToRecentFileList(m_strPathName);
}

void CDocument::SetModifiedFlag(BOOL modified) {
  if (m_bModified == modified) return;
  m_bModified = modified;
  UpdateFrameCounts();
}

void CDocument::AddView(CView* view) {
  if (std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  views_.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  views_.erase(it);
  // Cleared before OnChangedViewList, which may delete this document.
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

void CDocument::OnChangedViewList() {
  // A document whose last view went away closes (unless it is being closed already).
  if (views_.empty() && m_bAutoDelete && !closing_) {
    OnCloseDocument();
    // The document may already be deleted here, so no member may be touched.
    return;
  }
  UpdateFrameCounts();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  // Iterates over a copy, so a view joining the list during OnUpdate does not disturb the loop. A
  // null sender reaches every view.
  for (CView* view : std::vector<CView*>(views_)) {
    if (view != sender) view->OnUpdate(sender, hint, hintObject);
  }
}

void CDocument::UpdateFrameCounts() {
  // Number the frames showing this document when there are several; one frame has no number.
  std::vector<CFrameWnd*> frames;
  for (CView* view : views_) {
    CFrameWnd* frame = view->GetParentFrame();
    // Several views in one frame count as one frame.
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  int n = 1;
  for (CFrameWnd* frame : frames) {
    // Two frames get 1 and 2; when one of them goes, the next call sets the other back to 0.
    frame->m_nWindow = frames.size() > 1 ? n++ : 0;
    frame->OnUpdateFrameTitle(TRUE);
  }
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The base version reads nothing and ignores the path; a derived class does the loading.
BOOL CDocument::OnOpenDocument(const char*) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// Writes nothing itself. DoSave does not clear the modified flag, so an override has to do so or
// call this.
BOOL CDocument::OnSaveDocument(const char*) {
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Stops OnChangedViewList from starting a second close when the last view leaves.
  closing_ = true;
  // Destroying the frames destroys the views, which leave the list.
  for (;;) {
    CFrameWnd* frame = nullptr;
    // The search starts afresh each round because destroying a frame changes views_. Views without
    // a frame are passed over.
    for (CView* view : views_) {
      if ((frame = view->GetParentFrame())) break;
    }
    if (!frame) break;
    PreCloseFrame(frame);
    frame->DestroyWindow();
  }
  DeleteContents();
  if (m_bAutoDelete && m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);  // deletes this
}

// TRUE means the caller may go on: nothing had changed, the save succeeded or the user declined
// it. Cancel, a failed save or a dismissed file name prompt gives FALSE.
BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
  if (name.IsEmpty()) name = "Untitled";
  const char* args[] = {name.GetString()};
  CString format;
  if (!format.LoadString(AFX_IDP_ASK_TO_SAVE)) format = "Save changes to %1?";
  switch (AfxMessageBox(AfxFormatStrings(format, args, 1), MB_YESNOCANCEL | MB_ICONEXCLAMATION, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoFileSave();
    default:
      return TRUE;
  }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  // Only the document's last frame asks.
  for (CView* view : views_) {
    CFrameWnd* other = view->GetParentFrame();
    if (other && other != frame) return TRUE;
  }
  return SaveModified();
}

BOOL CDocument::DoFileSave() {
  if (m_strPathName.IsEmpty()) return DoSave(nullptr);
  return DoSave(m_strPathName);
}

// A null or empty path prompts for a name, offering the current path or else the title. With
// replace FALSE the document keeps its old path and title.
BOOL CDocument::DoSave(const char* path, BOOL replace) {
  CString name = path ? path : "";
  if (name.IsEmpty()) {
    name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
    CWinApp* app = AfxGetApp();
    if (!app || !app->m_pDocManager ||
        !app->m_pDocManager->DoPromptFileName(name, "Save As", FALSE, m_pDocTemplate)) {
      return FALSE;
    }
  }
  CWaitCursor wait;
  if (!OnSaveDocument(name)) return FALSE;
  // The path is adopted only after a successful save, so a failure leaves the document tied to its
  // old file.
  if (replace) SetPathName(name);
  return TRUE;
}

void CDocument::ReportSaveLoadException(const char* path, BOOL saving) {
  CString text;
  text.Format(saving ? "Failed to save document %s." : "Failed to open document %s.", path ? path : "");
  AfxMessageBox(text, MB_ICONEXCLAMATION);
}

BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handlerInfo);
}

void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  // This may delete the document, so it has to stay the last statement.
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }
void CDocument::OnFileSaveAs() { DoSave(nullptr); }

namespace {

vs::fw::MailLink* gMailLink = nullptr;

SendMailHook& MailHook() {
  // Built on first use, so a hook can be set even from another file's static initialiser.
  static SendMailHook hook;
  return hook;
}

}  // namespace

namespace vs::fw {

MailLink::~MailLink() = default;
// Only the pointer is kept: the link must live until it is replaced or cleared with null.
void SetMailLink(MailLink* link) { gMailLink = link; }
MailLink* GetMailLink() { return gMailLink; }

}  // namespace vs::fw

BOOL AfxIsMailAvailable() { return gMailLink && gMailLink->IsMailSetUp() ? TRUE : FALSE; }

// Hands back the previous hook so that a caller can restore it later.
SendMailHook AfxSetSendMailHook(SendMailHook hook) {
  SendMailHook previous = std::move(MailHook());
  MailHook() = std::move(hook);
  return previous;
}

void CDocument::OnFileSendMail() {
  const std::string path = m_strPathName.GetString();
  bool sent;
  // A hook takes the place of the link entirely; if it answers false, the link is not tried.
  if (MailHook()) sent = MailHook()(path);
  else sent = gMailLink && gMailLink->SendAttachment(path);
  if (!sent) AfxMessageBox("The mail program could not be started.", MB_OK | MB_ICONEXCLAMATION);
}
