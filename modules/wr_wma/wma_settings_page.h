// The Windows Media writer's settings page "VNWMAWS " and its dialog 702: the codec ("Format"),
// the format ("Subtype") for the source being saved, and the VBR and two-pass boxes. The controls
// are kept here as plain state, which the dialog shows and changes.
#pragma once

#include "common/stream/form_list.h"
#include "modules/skeleton/dialogs/dialog_settings_page.h"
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

class WmaSettingsPage final : public DialogSettingsPage {
 public:
  static constexpr int kDialog = 702;

  WmaSettingsPage();

  HRESULT SetSettings(IStreamObject* settings) override;
  LONG CanApply() override;

  // The format the writer will get; for the editor, settings not valid for it are chosen anew.
  void TakeSourceFormat(const WaveFormat& format);
  // Whether the writer takes a source of this format under the host's flags.
  static bool Acceptable(const WaveFormat& source);
  // Codec and format for the source, from the catalogue.
  void ChooseAutomatically();

  // The control logic the dialog runs (exposed for its tests).
  void Load() override;
  void FillFormats();
  void CodecChosen();
  void VbrClicked(bool checked);
  void TwoPassClicked(bool checked);
  HRESULT Save() override;
  WmaPageControls& Controls() { return controls_; }
  WmaWriterSettings* Wma() const { return static_cast<WmaWriterSettings*>(Container()); }

 protected:
  StreamId ClassId() const override { return kClassWmaSettingsPage; }
  StreamId ContainerClassId() const override { return kClassWmaSettings; }

 private:
  void Initialise() override;
  bool Command(int id, int code) override;
  void Show() override;
  void Read() override;

  WmaPageControls controls_;
};
