// The normalize page: the target level in percent on a vertical slider, as text with its decibels,
// and as the amplitude of a small sine.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/framework/wave_preview.h"
#include "effects/interfaces/normalize_params.h"

class NormalizePage final : public EffectPage<INormalizeParams> {
 public:
  NormalizePage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // A level limited to 0..100 and cut to the two decimals the box shows.
  static double Shown(double level);
  static std::string DecibelText(double level);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;

 private:
  double Level() const;
  // Shows and stores a level: the box, the decibels, the preview and the slider.
  void Show(double level, bool moveSlider);

  vs::fx::SkinSlider slider_;
  vs::fx::WavePreview preview_;
};
