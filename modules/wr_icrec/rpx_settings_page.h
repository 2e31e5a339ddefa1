// The IC recorder writer's settings page "VNRPXWS " and its dialog 3301: the four recording types,
// enabled by the voice editor's version.
#pragma once

#include <array>

#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"
#include "modules/wr_icrec/rpx_settings.h"

inline constexpr StreamId kClassRpxSettingsPage("VNRPXWS ");

class RpxSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  static constexpr int kDialog = 3301;
  // The buttons of ST, STLP, SP and LP.
  static constexpr int kButtons[4] = {3310, 3311, 3312, 3313};

  RpxSettingsPage();

  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  // 0: the type to the buttons; 1: the checked button to the type.
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override { return 1; }

  using page_dialog::PageWindow::Window;
  // The editor's version text the page was made with ("0.0" without a usable editor).
  const char* Version() const { return version_; }

 protected:
  StreamId ClassId() const override { return kClassRpxSettingsPage; }
  StreamId ContainerClassId() const override { return kClassRpxSettings; }

 private:
  RpxWriterSettings* Rpx() const { return static_cast<RpxWriterSettings*>(Container()); }
  void Initialise() override;
  bool Command(int id, int code) override;
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }

  char version_[32] = "0.0";
};
