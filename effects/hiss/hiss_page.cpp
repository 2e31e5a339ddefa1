/*
 * Keeps one slider and the connected effect's strength in step: UpdateControls reads the strength
 * into the slider, and OnSlider writes a moved slider's value back, both in the range 1 to 100.
 */
#include "effects/hiss/hiss_page.h"

#include "effects/framework/effect_page_help.h"
#include "effects/hiss/hiss_resource.h"

HissReductionPage::HissReductionPage(IUnknown* outer, HRESULT*) : EffectPage("hiss page", outer, "VsNR_U.HLP") {}

HRESULT HissReductionPage::InitControls() {
  SetUpSlider(slider_, IDC_HISS_STRENGTH, 1, 100, 1, 1);
  return S_OK;
}

HRESULT HissReductionPage::UpdateControls(int) {
  // An update can come before the page has parameters or a dialog, and then it leaves the slider
  // alone.
  if (!Params() || !m_Dlg) return S_FALSE;
  int strength = 1;
  Params()->GetStrength(&strength);
  slider_.SetValue(strength);
  slider_.Invalidate();
  return S_OK;
}

INT_PTR HissReductionPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HELP) {
    ShowPageHelp(dialog, reinterpret_cast<const HELPINFO*>(lParam), nullptr);
    return TRUE;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}

void HissReductionPage::OnSlider(HWND slider) {
  if (slider == slider_.Window()) Params()->SetStrength(WholeSliderValue(slider_, 1, 100));
}
