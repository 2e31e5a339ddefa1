/*
 * Joins the progress logic to a real dialog window and runs the message loops that keep it alive
 * during a job. Progress messages are unpacked and passed to the state object, which calls back
 * through the surface methods to change the window. A job on the GUI thread gets its messages run
 * inside each update, while a job elsewhere is awaited in PumpUntilClosed or WaitWithMessagePump.
 * All three loops treat Escape alike and post a quit message again for the loop outside.
 */
#include "editor/kit/progress_dialog.h"

#include "editor/kit/resource.h"
#include "kernel/waits.h"
#include "ui/controls.h"
#include "ui/framework/app.h"

namespace {

constexpr UINT_PTR kDelayTimer = 452;

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= 0x00AD);
}

bool IsInside(HWND window, HWND dialog) { return window == dialog || (dialog && IsChild(dialog, window)); }

// Escape with Cancel enabled cancels instead of reaching its window.
bool TakeEscape(const MSG& message, HWND dialog) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !dialog) return false;
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  if (!cancel || !IsWindowEnabled(cancel)) return false;
  // Sent, not posted, so OnCancel has set the state's flag before the loop goes on and the running
  // update can already answer "cancelled". The message's own window is not checked: Escape pressed
  // in another window of this thread cancels too.
  SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  return true;
}

}  // namespace

MessagePump& MessagePump::Default() {
  static MessagePump pump;
  return pump;
}

void RunProgressMessages(HWND dialog, bool dialogVisible, MessagePump& pump) {
  bool quit = false;
  WPARAM quitCode = 0;
  MSG message;
  while (pump.Take(message)) {
    if (message.message == WM_QUIT) {
      quit = true;
      quitCode = message.wParam;
      continue;
    }
    if (TakeEscape(message, dialog)) continue;
    // While the dialog is still hidden, input for other windows is dropped, so a click made during
    // the job can't start something else.
    if (!dialogVisible && IsInput(message.message) && !IsInside(message.hwnd, dialog)) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  // The quit is posted only after the loop. Posted inside, it would be taken again at once and the
  // loop would not end.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

BEGIN_MESSAGE_MAP(ProgressDialog, CDialog)
  ON_REGISTERED_MESSAGE(kMsgOpenProgress, OnOpenProgress)
  ON_REGISTERED_MESSAGE(kMsgUpdateProgress, OnUpdateProgress)
  ON_REGISTERED_MESSAGE(kMsgCloseProgress, OnCloseProgress)
  ON_MESSAGE(kProgressRecordMessage, OnProgressRecord)
  ON_WM_TIMER()
END_MESSAGE_MAP()

ProgressDialog::ProgressDialog() : CDialog(IDD_PROGRESS), state_(*this) {}

ProgressDialog::~ProgressDialog() {
  // Done here because state_ is still alive while the window goes and messages may arrive.
  if (m_hWnd) DestroyWindow();
}

BOOL ProgressDialog::Create(CWnd* owner) {
  owner_ = owner;
  m_pParentWnd = owner;
  return CDialog::Create(IDD_PROGRESS, owner);
}

BOOL ProgressDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SendMessage(GetDlgItemHwnd(IDC_PROGRESS_BAR), PBM_SETRANGE32, 0, 100);
  state_.Start();
  return TRUE;
}

LRESULT ProgressDialog::OnOpenProgress(WPARAM wParam, LPARAM lParam) {
  // wParam holds the address of the sender's own request. It stays valid because SendMessage
  // returns only after this handler has finished.
  return state_.OnOpen(reinterpret_cast<const ProgressRequest*>(wParam), static_cast<DWORD>(lParam));
}

LRESULT ProgressDialog::OnUpdateProgress(WPARAM wParam, LPARAM) {
  return state_.OnUpdate(reinterpret_cast<const ProgressRequest*>(wParam));
}

LRESULT ProgressDialog::OnCloseProgress(WPARAM, LPARAM lParam) { return state_.OnClose(static_cast<DWORD>(lParam)); }

LRESULT ProgressDialog::OnProgressRecord(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = state_.OnRecord(wParam, reinterpret_cast<ProgressRecord*>(lParam));
  // A worker's close is served inside the pump's wait, which only posted input ends.
  if (state_.Finished()) PostMessage(WM_NULL);
  return result;
}

void ProgressDialog::OnTimer(UINT_PTR id) {
  // One timer id serves the open delay and the close delay; the state tells them apart by its open
  // count.
  if (id == kDelayTimer) state_.OnTimer();
}

int ProgressDialog::PumpUntilClosed(MessagePump& pump) {
  // Finished stays true after a job until ResetWait, so call that before the next job starts, or
  // this returns at once.
  if (state_.Finished()) return 1;
  // Clears the cancel flag alone: a closing action that arrived before this call still counts.
  state_.ClearCancelled();
  MSG message;
  while (!state_.Finished()) {
    if (!pump.Take(message)) {
      pump.Wait();
      continue;
    }
    if (message.message == WM_QUIT) {
      // The job's close still has to come; the quit is kept for the loop outside.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (TakeEscape(message, m_hWnd)) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  return 1;
}

DWORD WaitWithMessagePump(ProgressDialog* dialog, HANDLE handle, MessagePump& pump) {
  HWND window = dialog ? dialog->m_hWnd : nullptr;
  for (;;) {
    DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT);
    // WAIT_OBJECT_0 + 1 means that messages are waiting, WAIT_OBJECT_0 that the handle is
    // signalled. The 100 ms time-out also leads to the message loop, which picks up messages
    // already seen in the queue, since those don't end the wait.
    if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + 1) return result;
    MSG message;
    while (pump.Take(message)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        // After a quit no more messages are run; the caller still gets a result that speaks of the
        // handle.
        return WaitForSingleObject(handle, INFINITE);
      }
      if (TakeEscape(message, window)) continue;
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
}

// ---- The window side ----

void ProgressDialog::SetLabel(const char* text) { SetDlgItemText(m_hWnd, IDC_PROGRESS_TEXT, text); }

void ProgressDialog::SetBarPos(int position) {
  ::SendMessage(GetDlgItemHwnd(IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

std::string ProgressDialog::Title() const {
  CString text;
  GetWindowText(text);
  return text.GetString();
}

void ProgressDialog::SetTitle(const char* text) { SetWindowText(text); }

bool ProgressDialog::CancelShown() const {
  HWND cancel = GetDlgItemHwnd(IDCANCEL);
  return cancel && ::IsWindowVisible(cancel) && ::IsWindowEnabled(cancel);
}

void ProgressDialog::ShowCancel(bool show, bool activate) {
  HWND cancel = GetDlgItemHwnd(IDCANCEL);
  if (!cancel) return;
  ::EnableWindow(cancel, show);
  ::ShowWindow(cancel, show ? (activate ? SW_SHOW : SW_SHOWNA) : SW_HIDE);
}

void ProgressDialog::CenterOnParent() {
  HWND parent = owner_ ? owner_->m_hWnd : nullptr;
  if (!parent) return;
  RECT p, d;
  ::GetWindowRect(parent, &p);
  ::GetWindowRect(m_hWnd, &d);
  const int width = d.right - d.left, height = d.bottom - d.top;
  // For a parent from 100 to 900 and a dialog 300 wide, left is 100 + (800 - 300) / 2 = 350.
  const int left = p.left + ((p.right - p.left) - width) / 2;
  const int top = p.top + ((p.bottom - p.top) - height) / 2;
  ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ProgressDialog::ParentIsMain() const {
  CWinApp* app = AfxGetApp();
  return owner_ && app && app->m_pMainWnd == owner_;
}

bool ProgressDialog::ParentIsActive() const { return owner_ && ::GetActiveWindow() == owner_->m_hWnd; }

void ProgressDialog::EnableMain(bool enable) {
  if (owner_ && owner_->m_hWnd) owner_->EnableWindow(enable);
}

void ProgressDialog::Show(bool activate) {
  ShowWindow(activate ? SW_SHOW : SW_SHOWNA);
  ::SetFocus(m_hWnd);
  RedrawWindow();
}

void ProgressDialog::Hide() { ShowWindow(SW_HIDE); }

bool ProgressDialog::IsShown() const { return m_hWnd && IsWindowVisible(); }

void ProgressDialog::Repaint() { RedrawWindow(); }

void ProgressDialog::StartTimer(UINT milliseconds) { SetTimer(kDelayTimer, milliseconds); }

void ProgressDialog::StopTimer() { KillTimer(kDelayTimer); }

// Visibility is read once per run. If the delay timer shows the dialog during the loop, input for
// other windows is still dropped until the next update.
void ProgressDialog::RunWaitingMessages() { RunProgressMessages(m_hWnd, IsShown()); }
