// The framework's property sheets over the layer's PropertySheet: a page is a dialog object bound
// to one template, and the sheet is a window object that owns nothing but the list of pages. The
// sheet's window is subclassed once it exists, so the sheet's own message map (its destruction,
// its showing, the Help command) sees its messages before the layer's sheet does.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/dialog.h"
#include "ui/property_sheet.h"

class CPropertySheet;

class VS_PLATFORM_API CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  // `idCaption` 0: the template's caption names the tab.
  explicit CPropertyPage(UINT idTemplate, UINT idCaption = 0);

  // The page's header; the sheet copies it when it runs (set PSP_HASHELP before that).
  PROPSHEETPAGE m_psp{};

  // The page becomes the shown one: the first time its window was just made and loaded by
  // OnInitDialog; later showings load the controls again. FALSE refuses the page.
  virtual BOOL OnSetActive();
  // Another page or OK is chosen: the controls are read and checked; FALSE keeps the page.
  virtual BOOL OnKillActive();
  // Applying: OnOK; FALSE keeps the sheet open.
  virtual BOOL OnApply();
  // Cancel: OnCancel.
  virtual void OnReset();
  // FALSE refuses Cancel.
  virtual BOOL OnQueryCancel() { return TRUE; }
  // The layer's sheet asks a page for help when its own map does not take the Help command.
  virtual void OnHelp() {}
  // A page's OK and Cancel run for every page that was created; they end nothing.
  void OnOK() override {}
  void OnCancel() override {}
  // Enables the sheet's Apply button for this page.
  void SetModified(BOOL changed = TRUE);

  static INT_PTR PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  bool SheetNotify(UINT code, LRESULT* result);
  std::string caption_;
  bool firstActive_ = true;
};

class VS_PLATFORM_API CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT selectPage = 0);

  // The sheet's header: the caller may add PSH_NOAPPLYNOW and PSH_HASHELP before DoModal.
  PROPSHEETHEADER m_psh{};

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  // IDOK or IDCANCEL as the sheet ended, -1 when it could not be made.
  virtual INT_PTR DoModal();
  // The index of the page shown, or of the page to show first while the sheet has no window.
  int GetActiveIndex() const;
  CPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
  // Shows the page (it may refuse), or sets the first page while the sheet has no window.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  CWnd* m_pParentWnd = nullptr;

 protected:
  // The window exists and is subclassed (the sheet's WM_INITDIALOG, before the first page).
  virtual void OnSheetInitialized() {}

 private:
  static int SheetCallback(HWND hwnd, UINT message, LPARAM lParam);
  std::string caption_;
  std::vector<CPropertyPage*> pages_;
  std::vector<PROPSHEETPAGE> headers_;
};
