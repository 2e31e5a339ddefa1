// The property page of a filter that writes through a stream-manager writer: the writer's own
// settings window takes the place of the page's empty dialog 102 (title string 1).
#pragma once

#include "ui/property_page.h"

class CSettingsWindowPage : public CBasePropertyPage {
 public:
  static constexpr int kDialogId = 102;
  static constexpr int kTitleId = 1;
  // The size when the dialog can't be made.
  static constexpr LONG kDefaultWidth = 340;
  static constexpr LONG kDefaultHeight = 150;

  CSettingsWindowPage(const char* name, IUnknown* outer) : CBasePropertyPage(name, outer, kDialogId, kTitleId) {}

  // The empty dialog is replaced by the settings window at the same place; E_OUTOFMEMORY without
  // one. The page is changed from then on, so that Apply is always offered.
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  // The size of the settings window's controls with a margin of 10 pixels.
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;

 protected:
  // The filter's settings window inside `parent`, or null.
  virtual HWND CreateSettingsWindow(HWND parent, const RECT* rect) = 0;
};
