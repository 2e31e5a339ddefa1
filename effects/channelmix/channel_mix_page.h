// The channel effects' page: per channel a level on a slider in tenths of a percent, as text with
// its decibels, and a phase reversal.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"

template <typename Interface>
class ChannelMixPage final : public EffectPage<Interface> {
 public:
  ChannelMixPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // The edit's text and the decibel text of a level.
  static std::string LevelText(float level);
  static std::string DecibelText(float level);
  // A typed level to a tenth of a percent.
  static float ParseLevel(const std::string& text);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  struct Row {
    int sliderId, editId, spinId, textId, reverseId;
    vs::fx::SkinSlider slider;
  };
  float Level(bool left) const;
  void SetLevel(bool left, float level);
  void RefreshTexts();
  void MoveSlider(bool left);
  void SetIfDifferent(int id, const std::string& text);

  Row left_{6000, 1023, 1029, 1025, 1027, {}};
  Row right_{6001, 1024, 1030, 1026, 1028, {}};
};

using MonoToStereoPage = ChannelMixPage<IMonoToStereoParams>;
using StereoToMonoPage = ChannelMixPage<IStereoToMonoParams>;
