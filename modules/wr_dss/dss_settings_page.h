// The DSS writer's settings page "VNDSSWS " and its dialog 3201: standard or long play.
#pragma once

#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"
#include "modules/wr_dss/dss_settings.h"

inline constexpr StreamId kClassDssSettingsPage("VNDSSWS ");

class DssSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  static constexpr int kDialog = 3201;
  static constexpr int kStandardRadio = 3210;
  static constexpr int kLongRadio = 3211;

  DssSettingsPage();

  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  // 0: the form to the radio buttons; 1: the checked button to the form.
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override { return 1; }

  using page_dialog::PageWindow::Window;

 protected:
  StreamId ClassId() const override { return kClassDssSettingsPage; }
  StreamId ContainerClassId() const override { return kClassDssSettings; }

 private:
  DssWriterSettings* Dss() const { return static_cast<DssWriterSettings*>(Container()); }
  void Initialise() override { Exchange(0); }
  bool Command(int id, int code) override;
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }
};
