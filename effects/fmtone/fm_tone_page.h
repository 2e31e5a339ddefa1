// The FM tone page: carrier, modulator and deviation as edits with up-downs, the amplitude on a
// vertical slider, and a picture of a plain sine at that amplitude.
#pragma once

#include "effects/generator/generator_page.h"
#include "effects/generator/generator_preview.h"
#include "effects/interfaces/fm_tone_params.h"

// Two periods of a sine at the filter's amplitude (not the modulated sound).
class FmWavePreview final : public AmplitudePreview {
 public:
  using AmplitudePreview::AmplitudePreview;

 protected:
  void Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) override;
};

class FmTonePropertyPage final : public GeneratorPageOf<IFmToneParams> {
 public:
  FmTonePropertyPage(IUnknown* outer, HRESULT* result);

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
  ParamGroup frequencies_[3];  // carrier, modulator, deviation
  FmWavePreview preview_;
  double applied_[4] = {440.0, 5.0, 40.0, 100.0};  // carrier, modulator, deviation, amplitude
};
