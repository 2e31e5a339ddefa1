// The hum page: the strength on one skinned slider and the mains frequency on three radio buttons.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/hum/hum_effect.h"
#include "effects/interfaces/hum_params.h"

inline constexpr auto kHumPageTemplateName = JoinTemplateName(kHumTemplateName, u" Property Page");

class HumReductionPage final : public EffectPage<IHumReductionParams> {
 public:
  HumReductionPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The radio button of a mode, and the mode of a button (-1 for any other control).
  static int ButtonOfMode(int mode);
  static int ModeOfButton(int id);

 protected:
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  vs::fx::SkinSlider slider_;
};
