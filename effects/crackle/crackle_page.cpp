/*
 * Shows the sensitivity on a slider in tenths and writes slider moves back to the parameter
 * object, so 70 on the slider is 7.0.
 */
#include "effects/crackle/crackle_page.h"

#include <cmath>

#include "effects/crackle/crackle_resource.h"

CrackleReductionPage::CrackleReductionPage(IUnknown* outer, HRESULT*) : EffectPage("crackle page", outer, "VsNR_U.HLP") {}

HRESULT CrackleReductionPage::InitControls() {
  SetUpSlider(slider_, IDC_CRACKLE_SENSITIVITY, kCrackleMinSensitivity * 10, kCrackleMaxSensitivity * 10, 70, 1);
  return S_OK;
}

HRESULT CrackleReductionPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  double sensitivity = 0;
  Params()->GetSensitivity(&sensitivity);
  // Truncated to a whole step: 6.25 shows as 62, while the stored value stays 6.25.
  slider_.SetValue(std::trunc(sensitivity * 10));
  slider_.Invalidate();
  return S_OK;
}

void CrackleReductionPage::OnSlider(HWND slider) {
  if (slider != slider_.Window()) return;
  Params()->SetSensitivity(WholeSliderValue(slider_, 50, 90) * 0.1);
}
