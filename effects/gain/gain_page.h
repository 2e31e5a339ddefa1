// The gain page: the factor in percent or in decibels, as text, on a skinned slider and as the
// amplitude of a small sine.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/framework/wave_preview.h"
#include "effects/interfaces/gain_params.h"

class GainPage final : public EffectPage<IGainParams> {
 public:
  GainPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // The texts of a factor in one unit: the edit's, the other unit's, and the slider's end labels.
  struct Texts {
    std::string edit, other, low, high;
  };
  static Texts TextsOf(float percent, int unit);
  // The factor a committed text gives in `unit`.
  static float ParseFactor(const std::string& text, int unit);
  // The slider's range, mark and position for a factor, in 0.1 % or 0.1 dB.
  static double SliderPosition(float percent, int unit);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  int Unit() const;
  float Factor() const;
  void ShowTexts(float percent, int unit);
  void SetSliderRange(int unit);
  void MoveSlider(float percent, int unit);
  void ShowPreview(float percent);

  vs::fx::SkinSlider slider_;
  vs::fx::WavePreview preview_;
};
