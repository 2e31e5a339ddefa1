// The hiss page: the strength on one skinned slider.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/hiss/hiss_effect.h"
#include "effects/interfaces/hiss_params.h"

// The suffix is joined to the filter's widened Shift-JIS name, so the two names can't drift apart.
inline constexpr auto kHissPageTemplateName = JoinTemplateName(kHissTemplateName, u" Property Page");

// Holds no copy of the strength: the slider shows it, and the parameter object reached through
// Params() owns it.
class HissReductionPage final : public EffectPage<IHissReductionParams> {
 public:
  HissReductionPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnSlider(HWND slider) override;

 private:
  vs::fx::SkinSlider slider_;
};
