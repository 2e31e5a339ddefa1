// Dialogs from templates with message maps, and thin wrappers of the standard and common controls.
#pragma once

#include "ui/data_exchange.h"
#include "ui/dialogs.h"
#include "ui/framework/wnd.h"

class VS_PLATFORM_API CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr) : m_nIDTemplate(idTemplate), m_pParentWnd(parent) {}
  // Runs the dialog modally; the button that ended it (IDOK, IDCANCEL, or EndDialog's value), -1 on failure.
  virtual INT_PTR DoModal();
  // A modeless dialog; DestroyWindow ends it.
  BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
  void EndDialog(int result);
  // Puts the members into the controls (UpdateData(FALSE)).
  virtual BOOL OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
  }
  // Ends only when the controls' values pass their checks (UpdateData(TRUE)).
  virtual void OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
  }
  // Binds the members to the controls with the DDX_ and DDV_ functions.
  virtual void DoDataExchange(CDataExchange*) {}
  // One exchange pass: FALSE loads the controls, TRUE reads and checks them; FALSE when a value was refused.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL DestroyWindow() override;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

  static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnOkCommand() { OnOK(); }
  void OnCancelCommand() { OnCancel(); }
  DECLARE_MESSAGE_MAP()

 private:
  bool modal_ = false;
  bool defaultAsked_ = false;
};

// The controls: each creates its class or is attached to a dialog's control (SubclassDlgItem, or
// Attach to leave its procedure alone).
class VS_PLATFORM_API CStatic : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

class VS_PLATFORM_API CButton : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
};

class VS_PLATFORM_API CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  void LimitText(int max) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
};

class VS_PLATFORM_API CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
};

class VS_PLATFORM_API CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  void GetLBText(int index, CString& text) const;
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
};

class VS_PLATFORM_API CSliderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(int min, int max, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(min, max)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
};

class VS_PLATFORM_API CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange32(int min, int max) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(min), max); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
};
