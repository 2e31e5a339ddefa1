/*
 * Runs one dialog template as a child window inside a host's frame and carries changes between
 * that dialog and a connected object. A host sets the site and the object, asks for title and
 * size, then activates the page; Activate creates the window and Deactivate destroys it, while the
 * object, site and dirty flag outlast it. Window messages reach the derived class through
 * DialogProc, which finds the page in the window's user data. SetDirty reports a change to the
 * site, and Apply later hands it to the derived class.
 */
#include "ui/property_page.h"

#include <cstring>
#include <string>

#include "com/task_memory.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/text.h"
#include "ui/dialog_internal.h"

CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId)
    : CUnknown(name, outer), m_DialogId(dialogId), m_TitleId(titleId) {}

// A page can be released while still active, so the window is taken down here too. IsWindow covers
// the case where the parent was destroyed first and took the child with it.
CBasePropertyPage::~CBasePropertyPage() {
  if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  if (m_pPageSite) m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Reads the virtual table pointer at the start of the IPropertyPage part. While the base
// constructor or destructor runs, that is still the base's table, so call this only on a fully
// built page.
HINSTANCE CBasePropertyPage::ResourceModule() const {
  // The most derived class's virtual table lies in the module that defines the page.
  return ModuleHandleFromAddress(*reinterpret_cast<void* const*>(static_cast<const IPropertyPage*>(this)));
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site) {
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = site;
    site->AddRef();
  } else {
    if (!m_pPageSite) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = nullptr;
  }
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (!rect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;
  vs::kernel::rsrc::DialogTemplate dialog;
  if (!vs::ui::LoadDialogTemplate(ResourceModule(), MAKEINTRESOURCE(m_DialogId), dialog)) return E_OUTOFMEMORY;
  // A page lives inside its frame: a control-parent child whatever its template says.
  dialog.style = (dialog.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_DISABLED |
                                   WS_VISIBLE)) |
                 WS_CHILD | DS_CONTROL;
  // The template has lost WS_VISIBLE, so the window starts hidden. DialogProc receives this page
  // through WM_INITDIALOG and sets m_hwnd before the call returns.
  HWND hwnd = vs::ui::CreateDialogFromTemplate(ResourceModule(), dialog, parent, &DialogProc,
                                               reinterpret_cast<LPARAM>(this), false);
  if (!hwnd) return E_OUTOFMEMORY;
  m_hwnd = hwnd;
  // Runs before the page is moved and shown, so a derived class can fill its controls unseen.
  OnActivate();
  Move(rect);
  return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  // The hook comes first, while the controls can still be read. m_hwnd is then cleared ahead of
  // DestroyWindow, so calls made during destruction already find the page inactive; m_Dlg stays
  // set until the window is gone.
  OnDeactivate();
  HWND hwnd = m_hwnd;
  m_hwnd = nullptr;
  DestroyWindow(hwnd);
  m_Dlg = nullptr;
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  char title[256] = {};
  LoadString(ResourceModule(), static_cast<UINT>(m_TitleId), title, sizeof title);
  std::u16string wide = vs::kernel::Utf8ToUtf16(title);
  // One extra character for the terminator, which the copy from c_str() includes. The output
  // record is untouched if this allocation fails.
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!text) return E_OUTOFMEMORY;
  std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));

  vs::kernel::rsrc::DialogTemplate dialog;
  SIZE size{0, 0};
  if (vs::ui::LoadDialogTemplate(ResourceModule(), MAKEINTRESOURCE(m_DialogId), dialog)) {
    int baseX = 0, baseY = 0;
    vs::ui::DialogBaseUnits(dialog.pointSize ? dialog.pointSize : 8, dialog.weight, dialog.italic != 0, &baseX, &baseY);
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 200 units at a base width of 6 are 300 pixels. Without a template the size stays 0
    // by 0 and the call still succeeds.
    size.cx = vs::ui::Scale(dialog.cx, baseX, 4);
    size.cy = vs::ui::Scale(dialog.cy, baseY, 8);
  }
  info->cb = sizeof *info;
  info->pszTitle = text;
  info->size = size;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    m_bObjectSet = true;
    return OnConnect(objects[0]);
  }
  if (count == 0) {
    m_bObjectSet = false;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT command) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(command));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::Apply() {
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  if (!m_bDirty) return S_OK;
  HRESULT hr = OnApplyChanges();
  // A failed apply leaves the page dirty, so the next Apply tries again.
  if (SUCCEEDED(hr)) m_bDirty = false;
  return hr;
}

void CBasePropertyPage::SetDirty() {
  // Set before the site is told, so a site that asks IsPageDirty in its callback gets S_OK.
  m_bDirty = true;
  if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR CBasePropertyPage::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CBasePropertyPage* page;
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    page = reinterpret_cast<CBasePropertyPage*>(lParam);
    if (!page) return TRUE;
    // Both handles are set before the message is passed on, so a WM_INITDIALOG handler can already
    // use them.
    page->m_Dlg = hwnd;
    page->m_hwnd = hwnd;
  } else {
    page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtr(hwnd, DWLP_USER));
    if (!page) return FALSE;
  }
  return page->OnReceiveMessage(hwnd, message, wParam, lParam);
}
