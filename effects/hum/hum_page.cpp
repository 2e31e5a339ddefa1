/*
 * Keeps one slider and three radio buttons in step with the filter's strength and mode. Values
 * come in through UpdateControls, which reads both from the parameter object, and go out through
 * OnSlider and OnCommand, which store the user's choice there. ButtonOfMode and ModeOfButton
 * translate between modes and control ids for the two directions.
 */
#include "effects/hum/hum_page.h"

#include "effects/framework/effect_page_help.h"
#include "effects/hum/hum_resource.h"

HumReductionPage::HumReductionPage(IUnknown* outer, HRESULT*) : EffectPage("hum page", outer, "VsNR_U.HLP") {}

int HumReductionPage::ButtonOfMode(int mode) {
  return mode == kHumMode50 ? IDC_HUM_50HZ : mode == kHumMode60 ? IDC_HUM_60HZ : IDC_HUM_DETECT;
}

int HumReductionPage::ModeOfButton(int id) {
  switch (id) {
    case IDC_HUM_50HZ:
      return kHumMode50;
    case IDC_HUM_60HZ:
      return kHumMode60;
    case IDC_HUM_DETECT:
      return kHumModeDetect;
    default:
      return -1;
  }
}

HRESULT HumReductionPage::InitControls() {
  SetUpSlider(slider_, IDC_HUM_STRENGTH, 5, 1000, 5, 1);
  return S_OK;
}

HRESULT HumReductionPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  int strength = 5, mode = kHumModeDetect;
  Params()->GetStrength(&strength);
  Params()->GetMode(&mode);
  slider_.SetValue(strength);
  slider_.Invalidate();
  // CheckRadioButton clears the other buttons from the first id to the last, so the three ids must
  // stay one unbroken range, here 1024 to 1026.
  CheckRadioButton(m_Dlg, IDC_HUM_50HZ, IDC_HUM_DETECT, ButtonOfMode(mode));
  return S_OK;
}

INT_PTR HumReductionPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HELP) {
    ShowPageHelp(dialog, reinterpret_cast<const HELPINFO*>(lParam), nullptr);
    return TRUE;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}

void HumReductionPage::OnSlider(HWND slider) {
  if (slider == slider_.Window()) Params()->SetStrength(WholeSliderValue(slider_, 5, 1000));
}

void HumReductionPage::OnCommand(int id, int) {
  // The parameter object's notifications (id 32700) leave the page as it is.
  const int mode = ModeOfButton(id);
  if (mode < 0) return;
  CheckRadioButton(m_Dlg, IDC_HUM_50HZ, IDC_HUM_DETECT, id);
  Params()->SetMode(mode);
}
