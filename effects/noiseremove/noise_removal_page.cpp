/*
 * Connects two sliders to the noise removal filter, both running from 0 to kNoiseRemovalMax.
 * UpdateControls loads them from the filter and OnSlider writes back the one that moved. The
 * second slider runs against its parameter, so both directions subtract from the maximum.
 */
#include "effects/noiseremove/noise_removal_page.h"

#include "effects/noiseremove/noise_removal_resource.h"

NoiseRemovalPage::NoiseRemovalPage(IUnknown* outer, HRESULT*) : EffectPage("noise removal page", outer, "VsNR_U.HLP") {}

HRESULT NoiseRemovalPage::InitControls() {
  for (auto [slider, id] : {std::pair{&attenuation_, IDC_NR_ATTENUATION}, {&sensitivity_, IDC_NR_SENSITIVITY}}) {
    slider->Detach();
    AttachSlider(*slider, id, false);
    slider->minimum = 0.0;
    slider->maximum = kNoiseRemovalMax;
    slider->resetValue = 0.0;
    slider->keyStep = 1.0;
  }
  return S_OK;
}

HRESULT NoiseRemovalPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  int attenuation = 0, threshold = kNoiseRemovalMax;
  Params()->GetAttenuation(&attenuation);
  Params()->GetActivationThreshold(&threshold);
  attenuation_.SetValue(attenuation);
  attenuation_.Invalidate();
  // A threshold of 450 puts the slider at 150, and ThresholdOf(150) gives 450 again.
  sensitivity_.SetValue(kNoiseRemovalMax - threshold);
  sensitivity_.Invalidate();
  return S_OK;
}

void NoiseRemovalPage::OnSlider(HWND slider) {
  if (slider == attenuation_.Window()) Params()->SetAttenuation(AttenuationOf(attenuation_.GetValue()));
  if (slider == sensitivity_.Window()) Params()->SetActivationThreshold(ThresholdOf(sensitivity_.GetValue()));
}
