// The tone page: the waveform as three radio buttons with their pictures, the frequency, the
// amplitude on a vertical slider, and a picture of two periods of the wave at that amplitude.
#pragma once

#include <functional>

#include "effects/generator/generator_page.h"
#include "effects/generator/generator_preview.h"
#include "effects/tone/tone_wave_preview.h"
#include "effects/interfaces/tone_generator_params.h"

class TonePropertyPage final : public GeneratorPageOf<IToneGeneratorParams> {
 public:
  TonePropertyPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

 protected:
  void TakeApplied() override;
  void RestoreApplied() override;
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  void ShowWaveform();

  ParamGroup amplitude_;
  ParamGroup frequency_;
  ToneWavePreview preview_;
  BitmapPad pictures_[3];
  int appliedWaveform_ = 0;
  double appliedFrequency_ = 440.0;
  double appliedAmplitude_ = 100.0;
};
