// The crackle page: the sensitivity on one skinned slider, in tenths.
#pragma once

#include "effects/crackle/crackle_effect.h"
#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/crackle_params.h"

// Built from the filter's name, so the two cannot drift apart.
inline constexpr auto kCracklePageTemplateName = JoinTemplateName(kCrackleTemplateName, u" Property Page");

class CrackleReductionPage final : public EffectPage<ICrackleReductionParams> {
 public:
  CrackleReductionPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  // The reason is ignored: the sensitivity is read afresh, or S_FALSE returned without parameters
  // or a dialog.
  HRESULT UpdateControls(int reason) override;

 protected:
  // Ignores windows other than slider_'s.
  void OnSlider(HWND slider) override;

 private:
  vs::fx::SkinSlider slider_;
};
