// The modulator page: the type and the wave on radio buttons (vibrato takes no rectangle or
// sawtooth), a picture beside each wave, and the rate and depth on skinned sliders.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/framework/page_support.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/modulator/modulator_effect.h"

inline constexpr auto kModulatorPageTemplateName = JoinTemplateName(kModulatorTemplateName, u" Property Page");

class ModulatorPage final : public EffectPage<IModulatorParams> {
 public:
  ModulatorPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

 protected:
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  void RefreshRadios();

  vs::fx::SkinSlider frequency_, depth_;
  BitmapPad pictures_[4];
};
