// The Windows Media writer's settings page "VNWMAWS " and its dialog 702: the codec ("Format"),
// the format ("Subtype") for the source being saved, and the VBR and two-pass boxes. The controls
// are kept here as plain state, which the dialog shows and changes.
#pragma once

#include "common/stream/form_list.h"
#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"
#include "modules/wr_wma/wma_settings.h"

inline constexpr StreamId kClassWmaSettingsPage("VNWMAWS ");

struct WmaPageControls {
  FormList codecs;   // 712, item data the codec index
  FormList formats;  // 711, item data the format index
  bool vbr = false, twoPass = false;
  bool vbrEnabled = true, twoPassEnabled = true;
  bool allDisabled = false;  // the source is not acceptable
  int droppedWidth = 0;      // pixels the format list's drop-down needs; 0 leaves it
};

// Whether the system is Windows NT 5.1 or later, from GetVersionExA.
bool NewerSystem();

class WmaSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  static constexpr int kDialog = 702;

  WmaSettingsPage();

  HRESULT SetSettings(IStreamObject* settings) override;
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override;

  // The format the writer will get; for the editor, settings not valid for it are chosen anew.
  void TakeSourceFormat(const WaveFormat& format);
  // Whether the writer takes a source of this format under the host's flags.
  static bool Acceptable(const WaveFormat& source);
  // Codec and format for the source, from the catalogue.
  void ChooseAutomatically();

  // The control logic the dialog runs (exposed for its tests).
  void Load();
  void FillFormats();
  void CodecChosen();
  void VbrClicked(bool checked);
  void TwoPassClicked(bool checked);
  HRESULT Save();
  WmaPageControls& Controls() { return controls_; }
  WmaWriterSettings* Wma() const { return static_cast<WmaWriterSettings*>(Container()); }

 protected:
  StreamId ClassId() const override { return kClassWmaSettingsPage; }
  StreamId ContainerClassId() const override { return kClassWmaSettings; }

 private:
  void Initialise() override;
  bool Command(int id, int code) override;
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }
  void Show();
  void Read();

  WmaPageControls controls_;
};
