/*
 * Runs template dialogs through one window procedure that finds the CDialog object and hands it
 * the messages. DoModal and Create leave the object in starting, because messages arrive before
 * WM_INITDIALOG brings the pointer, and the first of them attaches the window. From then on
 * OnWndMsg does the handling, while DefWindowProc only raises a flag that makes the procedure
 * answer FALSE. EndDialog and DestroyWindow choose their way by modal_, which is set while DoModal
 * runs. The rest creates child controls, reads combo-box texts and exchanges dialog data.
 */
#include "ui/framework/dialog.h"

#include <algorithm>

#include "ui/dialog_internal.h"
#include "ui/framework/app.h"
#include "ui/monitors.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOkCommand)
  ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

namespace {
// The object whose window is being created on this thread. It is cleared at the first attach, so
// that a second dialog opened from OnInitDialog is not taken for this one.
thread_local CDialog* starting = nullptr;

// A template that gives its dialog no place of its own: at 0,0, neither centred nor absolute.
bool TemplateGivesNoPlace(UINT idTemplate) {
  vs::kernel::rsrc::DialogTemplate dialog;
  // A template that cannot be read answers false, and the dialog stays where it is.
  if (!vs::ui::LoadDialogTemplate(AfxGetInstanceHandle(), MAKEINTRESOURCE(idTemplate), dialog)) return false;
  return !(dialog.style & (DS_CENTER | DS_ABSALIGN)) && dialog.x == 0 && dialog.y == 0;
}

// Over the owner when it shows, else over the work area, and inside the work area either way.
void CenterOverOwner(HWND hwnd) {
  RECT window{};
  ::GetWindowRect(hwnd, &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  // A hidden or minimised owner has no useful place on the screen, so the work area is used
  // instead.
  if (owner && (!::IsWindowVisible(owner) || ::IsIconic(owner))) owner = nullptr;
  ::GetMonitorInfo(::MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  RECT over = work;
  if (owner) ::GetWindowRect(owner, &over);
  const int width = window.right - window.left, height = window.bottom - window.top;
  int left = (over.left + over.right - width) / 2, top = (over.top + over.bottom - height) / 2;
  // With a work area of 0 to 1920, an owner from 1700 to 1900 and a dialog 400 wide, left is 1600
  // and is pulled back to 1520. The maximum is taken last, so a dialog wider than the work area
  // starts at its left edge and its overflow goes to the right; the top works the same way.
  left = std::max(static_cast<int>(work.left), std::min(left, static_cast<int>(work.right) - width));
  top = std::max(static_cast<int>(work.top), std::min(top, static_cast<int>(work.bottom) - height));
  ::SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

INT_PTR CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = static_cast<CDialog*>(FromHandlePermanent(hwnd));
  if (!dialog && message == WM_INITDIALOG) dialog = reinterpret_cast<CDialog*>(lParam);
  // Messages before WM_INITDIALOG (the font, the first sizes) come before lParam is known.
  if (!dialog && starting) dialog = starting;
  if (!dialog) return FALSE;
  // The first message of any kind attaches the window, so handlers that run before WM_INITDIALOG
  // already have a valid m_hWnd.
  if (!dialog->m_hWnd) {
    dialog->Attach(hwnd);
    starting = nullptr;
  }
  if (message == WM_INITDIALOG) {
    // Place and visibility are noted before OnInitDialog, as the comparison afterwards shows
    // whether it moved or showed the window. It may also have destroyed it, hence the IsWindow
    // test.
    RECT before{};
    ::GetWindowRect(hwnd, &before);
    const bool hidden = !::IsWindowVisible(hwnd);
    const INT_PTR result = dialog->OnInitDialog();
    // A modal dialog that its template places nowhere, and that its initialisation neither moved
    // nor showed, opens centred over its owner.
    RECT after{};
    ::GetWindowRect(hwnd, &after);
    if (dialog->modal_ && hidden && ::IsWindow(hwnd) && !::IsWindowVisible(hwnd) && after.left == before.left &&
        after.top == before.top && TemplateGivesNoPlace(dialog->m_nIDTemplate)) {
      CenterOverOwner(hwnd);
    }
    return result;
  }
  if (message == WM_NCDESTROY) {
    dialog->Detach();
    return FALSE;
  }
  // A handler can send this dialog another message before it returns. The flag is saved and put
  // back, so that the inner message's request for the default does not count for the outer one.
  const bool outerDefault = dialog->defaultAsked_;
  dialog->defaultAsked_ = false;
  LRESULT result = 0;
  // A handler that called DefWindowProc counts as not having handled the message: its result is
  // dropped and FALSE lets the dialog manager act.
  const BOOL handled = dialog->OnWndMsg(message, wParam, lParam, &result) && !dialog->defaultAsked_;
  dialog->defaultAsked_ = outerDefault;
  if (!handled) return FALSE;
  // A control colour's brush is the procedure's own answer; a handler that leaves it null asks
  // for the default colours.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM) {
  // The dialog manager does the default once the procedure answers FALSE.
  defaultAsked_ = true;
  return 0;
}

INT_PTR CDialog::DoModal() {
  // Without a parent of its own the dialog is owned by the main window, which is disabled while
  // the dialog runs.
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  modal_ = true;
  starting = this;
  const INT_PTR result = ::DialogBoxParam(AfxGetInstanceHandle(), MAKEINTRESOURCE(m_nIDTemplate),
                                          parent ? parent->m_hWnd : nullptr, &CDialog::DialogProc,
                                          reinterpret_cast<LPARAM>(this));
  // Needed when creation fails before any message has arrived and DialogProc has not cleared it; a
  // stale pointer would be attached to the next dialog's window.
  starting = nullptr;
  modal_ = false;
  if (m_hWnd) Detach();
  return result;
}

BOOL CDialog::Create(UINT idTemplate, CWnd* parent) {
  m_nIDTemplate = idTemplate;
  m_pParentWnd = parent;
  starting = this;
  HWND hwnd = ::CreateDialogParam(AfxGetInstanceHandle(), MAKEINTRESOURCE(idTemplate), parent ? parent->m_hWnd : nullptr,
                                  &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  starting = nullptr;
  return hwnd != nullptr;
}

void CDialog::EndDialog(int result) {
  if (modal_) {
    ::EndDialog(m_hWnd, result);
  } else {
    // A modeless dialog has no modal loop to end, so result is unused and the window is only
    // hidden; it lives on until DestroyWindow.
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::DestroyWindow() {
  // DialogBoxParam owns a modal window and destroys it when its loop ends, so the loop is asked to
  // end with IDCANCEL and the window may still exist on return.
  if (modal_) {
    ::EndDialog(m_hWnd, IDCANCEL);
    return TRUE;
  }
  return CWnd::DestroyWindow();
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

namespace {
HMENU IdOf(UINT id) { return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)); }
// WS_CHILD is added for the caller, but WS_VISIBLE is not. For a child window the menu argument
// carries the control id, which is why IdOf casts it.
BOOL CreateControl(CWnd* wnd, const char* cls, const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return wnd->CreateEx(0, cls, text, style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       parent ? parent->m_hWnd : nullptr, IdOf(id));
}
}  // namespace

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_STATIC, text, style, rect, parent, id);
}
BOOL CButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_BUTTON, text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_EDIT, "", style, rect, parent, id);
}
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_LISTBOX, "", style, rect, parent, id);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, WC_COMBOBOX, "", style, rect, parent, id);
}
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, TRACKBAR_CLASS, "", style, rect, parent, id);
}
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateControl(this, PROGRESS_CLASS, "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  const int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  // CB_GETLBTEXTLEN answers a negative value for a bad index, and the caller then gets an empty
  // text.
  if (length < 0) {
    text.Empty();
    return;
  }
  // The control also writes a closing zero: a text of 4 characters needs 5 bytes, and the resize
  // drops the fifth again.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(length));
  text = CString(buffer);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // One DoDataExchange serves both directions, and dx tells it which: TRUE reads the controls into
  // the members, FALSE fills the controls.
  CDataExchange dx(m_hWnd, saveAndValidate != FALSE);
  DoDataExchange(&dx);
  return dx.Failed() ? FALSE : TRUE;
}
