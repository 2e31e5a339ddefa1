// A writer's settings page shown as a child dialog: the page's controls are plain state that
// Load fills from the container and Save stores back, and the dialog shows and reads them.
#pragma once

#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"

class DialogSettingsPage : public WriterSettingsPage, protected page_dialog::PageWindow {
 public:
  // The dialog, a child of `parent` placed at the rectangle's first two values.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR a, DWORD_PTR b) override {
    WriterSettingsPage::CreatePage(parent, rectangle, a, b);
    return CreateWindowPage(dialog_, parent, rectangle);
  }
  // 0: the settings into the controls and the window; 1: the window into the controls, then the
  // controls into the settings.
  HRESULT Exchange(LONG save) override {
    if (!Container()) return E_FAIL;
    if (save == 0) {
      Load();
      Show();
      return S_OK;
    }
    Read();
    return Save();
  }

  virtual void Load() = 0;
  virtual HRESULT Save() = 0;

 protected:
  DialogSettingsPage(WriterSettingsContainer* container, int dialog) : WriterSettingsPage(container), dialog_(dialog) {}

  // The controls into the window, and back.
  virtual void Show() = 0;
  virtual void Read() = 0;

 private:
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }

  int dialog_;
};
