// The framework's file dialog: the standard open or save dialog run modally, with an optional
// template of the caller's below the standard controls. The object is the template's window (its
// parent is the standard dialog), and hears the dialog's steps through virtual handlers.
#pragma once

#include <string>
#include <vector>

#include "ui/file_dialog.h"
#include "ui/framework/dialog.h"

class VS_PLATFORM_API CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // `filter` is in the "|" form: "Wave (*.wav)|*.wav|All Files (*.*)|*.*||".
  explicit CFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                       CWnd* parent = nullptr);

  // IDOK with the chosen names in m_ofn, IDCANCEL when cancelled or on a failure
  // (CommDlgExtendedError tells which).
  INT_PTR DoModal() override;

  // While the dialog runs: the path in the name box; after OK: the (first) chosen path.
  CString GetPathName() const;
  // The file part of GetPathName.
  CString GetFileName() const;
  CString GetFolderPath() const;
  // The walk over the chosen paths after OK: 0 when there are none.
  size_t GetStartPosition() const;
  // The path at `position`, which moves to the next one (0 after the last).
  CString GetNextPathName(size_t& position) const;
  // All chosen paths, in order.
  std::vector<std::string> GetPathNames() const;

  // While the dialog runs (CDM_SETDEFEXT, CDM_SETCONTROLTEXT).
  void SetDefExt(const char* extension);
  void SetControlText(int id, const char* text);
  // The standard dialog around the template (its parent).
  HWND GetStandardDialog() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }

  OPENFILENAME m_ofn{};

 protected:
  // After the template's controls exist, before the standard dialog has its files.
  BOOL OnInitDialog() override { return TRUE; }
  virtual void OnInitDone() {}
  // CDN_SELCHANGE: the cursor moved to another name.
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}
  // CDN_FILEOK: TRUE refuses the name and keeps the dialog open.
  virtual BOOL OnFileNameOK() { return FALSE; }

  // A CDM_ query of the standard dialog as text (CDM_GETFILEPATH, CDM_GETFOLDERPATH, CDM_GETSPEC).
  std::string Query(UINT message) const;

  BOOL m_bOpenFileDialog;

 private:
  static UINT_PTR HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Notified(UINT code);
  // Before the standard dialog stores an accepted selection: a name buffer too small for it is
  // replaced by one of the size needed, so that a large multiple selection is not lost.
  void FitNameBuffer();

  std::string filter_;
  std::string defExt_;
  std::vector<char> ownName_;
};
