/*
 * Fills a list box from a fixed two-row table and turns the chosen row back into a document type.
 * Each list entry carries its table row as item data, which links the initial selection, the
 * description text and the value stored on OK.
 */
#include "editor/document/document_type_dialog.h"

#include "editor/document/dialog_ids.h"
#include "ui/framework/cstring.h"

namespace {
const DocumentTypeRow kRows[] = {
    {0, IDS_DOCUMENT_STEREO, IDS_DOCUMENT_STEREO_TEXT},
    {1, IDS_DOCUMENT_MULTICHANNEL, IDS_DOCUMENT_MULTICHANNEL_TEXT},
};
}  // namespace

const DocumentTypeRow* DocumentTypeRows(int* count) {
  if (count) *count = 2;
  return kRows;
}

int DocumentTypeRowOf(long type) {
  for (int row = 0; row < 2; ++row) {
    if (kRows[row].type == type) return row;
  }
  return 0;
}

BEGIN_MESSAGE_MAP(DocumentTypeDialog, CDialog)
ON_LBN_SELCHANGE(IDC_DOCUMENT_TYPE_LIST, OnSelectionChange)
ON_LBN_DBLCLK(IDC_DOCUMENT_TYPE_LIST, OnDoubleClick)
END_MESSAGE_MAP()

LRESULT DocumentTypeDialog::List(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(GetDlgItemHwnd(IDC_DOCUMENT_TYPE_LIST), message, wParam, lParam);
}

BOOL DocumentTypeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int row = 0; row < 2; ++row) {
    CString name;
    name.LoadString(kRows[row].nameId);
    const LRESULT at = List(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    // The row is stored at the index the list box returned, so the link holds even if the list
    // sorts its entries.
    List(LB_SETITEMDATA, static_cast<WPARAM>(at), row);
  }
  const int wanted = DocumentTypeRowOf(documentType);
  for (LRESULT i = 0; i < List(LB_GETCOUNT); ++i) {
    if (List(LB_GETITEMDATA, static_cast<WPARAM>(i)) == wanted) List(LB_SETCURSEL, static_cast<WPARAM>(i));
  }
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the handler is called directly to show the first
  // description.
  OnSelectionChange();
  return TRUE;
}

void DocumentTypeDialog::OnSelectionChange() {
  const LRESULT at = List(LB_GETCURSEL);
  CString text;
  if (at >= 0) text.LoadString(kRows[List(LB_GETITEMDATA, static_cast<WPARAM>(at)) == 1 ? 1 : 0].descriptionId);
  ::SetWindowText(GetDlgItemHwnd(IDC_DOCUMENT_TYPE_DESCRIPTION), text.GetString());
}

void DocumentTypeDialog::OnOK() {
  const LRESULT at = List(LB_GETCURSEL);
  // With nothing selected, documentType keeps the caller's value and the dialog still closes with
  // IDOK.
  if (at >= 0) documentType = kRows[List(LB_GETITEMDATA, static_cast<WPARAM>(at)) == 1 ? 1 : 0].type;
  EndDialog(IDOK);
}
