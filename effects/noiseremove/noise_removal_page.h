// The noise removal page: two skinned sliders, the attenuation and the activation sensitivity
// (600 minus the activation threshold), each written to the filter as it moves.
#pragma once

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/noise_removal_params.h"

// The filter's template name followed by " Property Page".
inline constexpr char16_t kNoiseRemovalPageTemplateName[] = {
    0x83, 0x70, 0x83, 0x5E, 0x81, 0x5B, 0x83, 0x93, 0x82, 0xC9, 0x8F, 0x5D, 0x82, 0xC1, 0x82, 0xBD, 0x83,
    0x6D, 0x83, 0x43, 0x83, 0x59, 0x82, 0xCC, 0x8D, 0xED, 0x8F, 0x9C, u' ', u'P', u'r', u'o', u'p', u'e',
    u'r', u't', u'y', u' ', u'P', u'a', u'g', u'e', 0};

class NoiseRemovalPage final : public EffectPage<INoiseRemovalParams> {
 public:
  NoiseRemovalPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // What a slider value sends: the attenuation, and the threshold of a sensitivity.
  static int AttenuationOf(double v) { return std::clamp(static_cast<int>(std::trunc(v)), 0, kNoiseRemovalMax); }
  static int ThresholdOf(double v) { return std::clamp(kNoiseRemovalMax - static_cast<int>(std::trunc(v)), 0, kNoiseRemovalMax); }

  vs::fx::SkinSlider& Attenuation() { return attenuation_; }
  vs::fx::SkinSlider& Sensitivity() { return sensitivity_; }

 protected:
  void OnSlider(HWND slider) override;

 private:
  vs::fx::SkinSlider attenuation_;
  vs::fx::SkinSlider sensitivity_;
};
