// The noise gate page: threshold, attack and release, each on a skinned slider, an edit box and an
// up-down, with the threshold shown also as a share of full scale.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/noise_gate_params.h"
#include "effects/noisegate/noise_gate_effect.h"

inline constexpr auto kNoiseGatePageTemplateName = JoinTemplateName(kNoiseGateTemplateName, u" Property Page");

class NoiseGatePage final : public EffectPage<INoiseGateParams> {
 public:
  NoiseGatePage(IUnknown* outer, HRESULT* result);

  // The label beside the threshold: "&dB (10.0%)" at -20 dB.
  static std::string PercentLabel(double dB);

 private:
  ParamGroup threshold_, attack_, release_;
};
