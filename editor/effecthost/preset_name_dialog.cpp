/*
 * Puts the proposed name into the edit control when the dialog opens, and copies the edited text
 * back before closing with IDOK.
 */
#include "editor/effecthost/preset_name_dialog.h"

#include "ui/window_functions.h"

BOOL PresetNameDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowText(::GetDlgItem(m_hWnd, kNameEdit), name.c_str());
  return TRUE;
}

void PresetNameDialog::OnOK() {
  if (HWND edit = ::GetDlgItem(m_hWnd, kNameEdit)) {
    const int length = ::GetWindowTextLength(edit);
    // The extra character takes the terminating null, which the resize below drops.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::GetWindowText(edit, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    name = text;
  }
  EndDialog(IDOK);
}
