// The modeless progress dialog (resource 123): bar 5144, text 5152 and Cancel, driven by the
// registered progress messages and message 1034 that the main frame relays to it.
#pragma once

#include "editor/kit/progress_state.h"
#include "ui/framework/dialog.h"

// How the dialog's waiting loops take messages; tests count the waits.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual bool Take(MSG& message) { return PeekMessage(&message, nullptr, 0, 0, PM_REMOVE) != FALSE; }
  // Blocks until a message arrives.
  virtual void Wait() { WaitMessage(); }
  static MessagePump& Default();
};

// The update loop of a job running on the GUI thread: every waiting message is taken. A message is
// dispatched unless it is mouse or keyboard input for another window than `dialog` while the dialog
// is hidden. Escape with Cancel enabled sends Cancel to the dialog instead. A WM_QUIT met is posted
// again at the end.
void RunProgressMessages(HWND dialog, bool dialogVisible, MessagePump& pump = MessagePump::Default());

class ProgressDialog : public CDialog, private ProgressSurface {
 public:
  ProgressDialog();
  ~ProgressDialog() override;
  // Creates the dialog modeless, owned by `owner`.
  BOOL Create(CWnd* owner);

  void ResetWait() { state_.ResetWait(); }
  // Runs messages until the count is 0 and a close action was seen; waits between messages.
  int PumpUntilClosed(MessagePump& pump = MessagePump::Default());
  const ProgressState& State() const { return state_; }

  BOOL OnInitDialog() override;
  void OnCancel() override { state_.OnCancel(); }
  void OnOK() override {}
  LRESULT OnOpenProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnCloseProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnProgressRecord(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void SetLabel(const char* text) override;
  void SetBarPos(int position) override;
  std::string Title() const override;
  void SetTitle(const char* text) override;
  bool CancelShown() const override;
  void ShowCancel(bool show, bool activate) override;
  void CenterOnParent() override;
  bool ParentIsMain() const override;
  bool ParentIsActive() const override;
  void EnableMain(bool enable) override;
  void Show(bool activate) override;
  void Hide() override;
  bool IsShown() const override;
  void Repaint() override;
  void StartTimer(UINT milliseconds) override;
  void StopTimer() override;
  void RunWaitingMessages() override;

  ProgressState state_;
  CWnd* owner_ = nullptr;
};

// Waits for `handle` while running messages; the first wait result that is not a time-out.
DWORD WaitWithMessagePump(ProgressDialog* dialog, HANDLE handle, MessagePump& pump = MessagePump::Default());
