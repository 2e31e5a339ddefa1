// The smoothing page: the strength on a slider of ten ticks and a noisy sine smoothed over the
// window it gives.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/framework/wave_preview.h"
#include "effects/interfaces/smoothing_params.h"

class SmoothingPage final : public EffectPage<ISmoothingParams> {
 public:
  SmoothingPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

 protected:
  void OnSlider(HWND slider) override;

 private:
  vs::fx::SkinSlider slider_;
  vs::fx::WavePreview preview_;
};
