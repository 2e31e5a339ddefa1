// The choice of a new document's type: stereo or multichannel (template 5382).
#pragma once

#include "ui/framework/dialog.h"

struct DocumentTypeRow {
  long type;
  unsigned nameId;
  unsigned descriptionId;
};

// The two rows; a type that matches none selects the first (stereo).
const DocumentTypeRow* DocumentTypeRows(int* count);
int DocumentTypeRowOf(long type);

class DocumentTypeDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5382;
  explicit DocumentTypeDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

  // 0 stereo, 1 multichannel: the caller's value in, the chosen one out after OK.
  long documentType = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectionChange();
  void OnDoubleClick() { OnOK(); }
  DECLARE_MESSAGE_MAP()

 private:
  LRESULT List(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
};
