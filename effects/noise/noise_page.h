// The noise page: the amplitude on a vertical slider, an edit box and an up-down, and a picture
// of the noise at that amplitude, the same at every paint.
#pragma once

#include "effects/generator/generator_page.h"
#include "effects/generator/generator_preview.h"
#include "effects/interfaces/noise_generator_params.h"

// The sequence of the generator from a fixed seed (8 May 2003, 13:00:00 local standard time).
class NoiseWavePreview final : public AmplitudePreview {
 public:
  using AmplitudePreview::AmplitudePreview;
  static int32_t Seed();

 protected:
  void Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) override;
};

class NoisePropertyPage final : public GeneratorPageOf<INoiseGeneratorParams> {
 public:
  NoisePropertyPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

 protected:
  void TakeApplied() override;
  void RestoreApplied() override;
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;

 private:
  ParamGroup amplitude_;
  NoiseWavePreview preview_;
  double applied_ = 100.0;
};
