/*
 * Runs a modal property sheet over the platform's PropertySheet call. DoModal copies the page
 * headers into one array and starts the sheet, whose callback binds the new window to the sheet
 * object. PageProc binds each page window to its page object through the header's lParam, then
 * turns the sheet's notifications into the page's virtual methods. The sheet holds plain pointers,
 * so the pages must outlive DoModal.
 */
#include "ui/framework/property_sheet_wnd.h"

#include "ui/framework/app.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {
// The sheet whose window is being made on this thread: the layer's callback gets no object.
thread_local CPropertySheet* startingSheet = nullptr;
}  // namespace

CPropertyPage::CPropertyPage(UINT idTemplate, UINT idCaption) : CDialog(idTemplate) {
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.pszTemplate = MAKEINTRESOURCE(idTemplate);
  m_psp.pfnDlgProc = &CPropertyPage::PageProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  if (idCaption) {
    char text[256] = {};
    if (::LoadString(AfxGetInstanceHandle(), idCaption, text, sizeof(text)) > 0) caption_ = text;
    m_psp.dwFlags |= PSP_USETITLE;
    // The header points into caption_, so that string must stay unchanged while the header is in
    // use.
    m_psp.pszTitle = caption_.c_str();
  }
}

INT_PTR CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* page = dynamic_cast<CPropertyPage*>(FromHandlePermanent(hwnd));
  if (!page && message == WM_INITDIALOG && lParam) {
    // The layer hands each page its own copy of the header, whose lParam is the page object.
    page = reinterpret_cast<CPropertyPage*>(reinterpret_cast<const PROPSHEETPAGE*>(lParam)->lParam);
    if (page) page->Attach(hwnd);
  }
  // Messages that reach a page window before WM_INITDIALOG have no object yet; FALSE leaves them
  // to default handling.
  if (!page) return FALSE;
  if (message == WM_NOTIFY && lParam) {
    auto* header = reinterpret_cast<const NMHDR*>(lParam);
    LRESULT result = 0;
    // Only notifications sent by the sheet itself are translated; those of the page's controls go
    // on to DialogProc. The answer travels through DWLP_MSGRESULT, because a dialog procedure's
    // return value only says whether the message was handled.
    if (header->hwndFrom == ::GetParent(hwnd) && page->SheetNotify(header->code, &result)) {
      ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
  }
  return CDialog::DialogProc(hwnd, message, wParam, lParam);
}

bool CPropertyPage::SheetNotify(UINT code, LRESULT* result) {
  switch (code) {
    case PSN_SETACTIVE: *result = OnSetActive() ? 0 : -1; return true;
    // The sense is inverted: the sheet reads TRUE as a refusal to leave, so OnKillActive's FALSE
    // becomes TRUE. PSN_QUERYCANCEL works the same way.
    case PSN_KILLACTIVE: *result = OnKillActive() ? FALSE : TRUE; return true;
    case PSN_APPLY: *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; return true;
    case PSN_RESET: OnReset(); *result = 0; return true;
    case PSN_QUERYCANCEL: *result = OnQueryCancel() ? FALSE : TRUE; return true;
    case PSN_HELP: OnHelp(); *result = 0; return true;
    default: return false;
  }
}

BOOL CPropertyPage::OnSetActive() {
  if (firstActive_) {
    firstActive_ = false;
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

// OnApply does not read the controls, so the members it sees are those stored here.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL changed) {
  if (!m_hWnd) return;
  HWND sheet = ::GetParent(m_hWnd);
  if (changed) {
    PropSheet_Changed(sheet, m_hWnd);
  } else {
    PropSheet_UnChanged(sheet, m_hWnd);
  }
}

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), caption_(caption ? caption : "") {
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_psh.nStartPage = selectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page) pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

// Falls back to the start page without a window; otherwise the sheet maps the current page's
// window to its index.
int CPropertySheet::GetActiveIndex() const {
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  HWND page = PropSheet_GetCurrentPageHwnd(m_hWnd);
  return static_cast<int>(::SendMessage(m_hWnd, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0));
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  return PropSheet_SetCurSel(m_hWnd, nullptr, index);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
  for (int i = 0; i < GetPageCount(); ++i)
    if (pages_[static_cast<size_t>(i)] == page) return SetActivePage(i);
  return FALSE;
}

int CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && startingSheet) {
    CPropertySheet* sheet = startingSheet;
    // Cleared before the hook runs, since a sheet opened from inside OnSheetInitialized uses the
    // same slot.
    startingSheet = nullptr;
    sheet->SubclassWindow(hwnd);
    sheet->OnSheetInitialized();
  }
  return 0;
}

INT_PTR CPropertySheet::DoModal() {
  if (pages_.empty() || m_hWnd) return -1;
  HINSTANCE instance = m_psh.hInstance ? m_psh.hInstance : AfxGetInstanceHandle();
  // The array is rebuilt on every run, so changes made to a page's m_psp since the last run take
  // effect. It must not grow once ppsp points into it.
  headers_.clear();
  for (CPropertyPage* page : pages_) {
    PROPSHEETPAGE header = page->m_psp;
    if (!header.hInstance) header.hInstance = instance;
    headers_.push_back(header);
  }
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  m_psh.hwndParent = parent ? parent->m_hWnd : nullptr;
  m_psh.hInstance = instance;
  m_psh.pszCaption = caption_.c_str();
  m_psh.nPages = static_cast<UINT>(headers_.size());
  m_psh.ppsp = headers_.data();
  m_psh.pfnCallback = &CPropertySheet::SheetCallback;
  startingSheet = this;
  const INT_PTR result = ::PropertySheet(&m_psh);
  // The callback may not have run if creation failed; a stale pointer would be bound to the next
  // sheet's window.
  startingSheet = nullptr;
  // A handle left here would make the next DoModal return -1 at once.
  if (m_hWnd) Detach();
  if (result < 0) return -1;
  return result > 0 ? IDOK : IDCANCEL;
}
