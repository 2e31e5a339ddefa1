// The start-up offer of the documents an abnormal end left in journals (template 5369).
#pragma once

#include <functional>

#include "editor/document/journal_recovery.h"
#include "ui/framework/dialog.h"

class RecoverFilesDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5369;
  RecoverFilesDialog(JournalRecovery& recovery, RecoveryHost& host, CWnd* parent = nullptr);

  // IDOK when documents were restored, else IDCANCEL; without offers it answers IDCANCEL at once
  // and shows nothing. Either way the journals not restored are deleted when it ends.
  INT_PTR DoModal() override;

  // Tests answer in place of the user: called when the list is filled and selected.
  using InitHook = std::function<void(RecoverFilesDialog&)>;
  static InitHook SetInitHook(InitHook hook);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectionChange();
  DECLARE_MESSAGE_MAP()

 private:
  LRESULT List(UINT message, WPARAM wParam, LPARAM lParam) const;
  JournalRecovery& recovery_;
  RecoveryHost& host_;
};
