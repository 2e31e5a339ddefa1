// The Ogg Vorbis writer's settings page "VNOGGWS " and its dialog 2111: quality or bit-rate
// management, the quality track bar, the three bit-rate lists and the constant-rate, no-limits and
// downmix boxes. The controls are kept here as plain state, which the dialog shows and changes.
#pragma once

#include "common/stream/form_list.h"
#include "modules/skeleton/dialogs/dialog_settings_page.h"
#include "modules/wr_ogg/ogg_settings.h"

inline constexpr StreamId kClassOggSettingsPage("VNOGGWS ");

struct OggPageControls {
  enum Control { kQualityRadio, kBitrateRadio, kTrack, kLower, kStandard, kUpper, kCbr, kNoLimits, kDownmix,
                 kLowerLabel, kStandardLabel, kUpperLabel, kCount };
  bool qualityMode = true;
  int track = 4;  // 0 to 10
  FormList lower, standard, upper;
  bool cbr = false;
  bool noLimits = false;
  bool downmix = false;
  bool downmixShown = true;
  bool enabled[kCount] = {};
};

class OggSettingsPage final : public DialogSettingsPage {
 public:
  static constexpr int kDialog = 2111;

  OggSettingsPage();

  HRESULT SetSettings(IStreamObject* settings) override;
  // Whether libvorbisenc takes the stored settings for the input format.
  LONG CanApply() override;

  // The settings take the input format's rate and channels.
  void TakeSourceFormat();

  // The control logic the dialog runs (exposed for its tests).
  void Load() override;
  void ApplyEnabling();
  void ApplyBitrateRules();
  void ModeChosen(bool quality);
  void StandardChosen();
  void LowerChosen();
  void UpperChosen();
  void CbrClicked(bool checked);
  void NoLimitsClicked(bool checked);
  HRESULT Save() override;
  OggPageControls& Controls() { return controls_; }

 protected:
  StreamId ClassId() const override { return kClassOggSettingsPage; }
  StreamId ContainerClassId() const override { return kClassOggSettings; }

 private:
  OggWriterSettings* Ogg() const { return static_cast<OggWriterSettings*>(Container()); }
  // Three or more channels need the extensible form, a mask of the table and the host's leave.
  bool ChannelsAllowed() const;
  void Initialise() override;
  bool Command(int id, int code) override;
  void Show() override;
  void Read() override;

  OggPageControls controls_;
};
