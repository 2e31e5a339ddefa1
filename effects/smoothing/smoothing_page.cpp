/*
 * Keeps the slider, the preview and the effect's strength in step. UpdateControls carries the
 * strength from the effect to both controls, and OnSlider carries it from the slider to the
 * preview and the effect.
 */
#include "effects/smoothing/smoothing_page.h"

#include <algorithm>
#include <cmath>

#include "effects/smoothing/smoothing_resource.h"

SmoothingPage::SmoothingPage(IUnknown* outer, HRESULT*) : EffectPage("smoothing page", outer, "403") {}

HRESULT SmoothingPage::InitControls() {
  AttachSlider(slider_, IDC_SMOOTHING_SLIDER, false);
  slider_.tickStyle = 2;
  // Ten ticks over 1..10 put one tick on each whole strength.
  slider_.SetTickCount(10);
  slider_.minimum = 1;
  slider_.maximum = 10;
  slider_.resetValue = 1;
  slider_.keyStep = 1;
  AttachControl(preview_, IDC_SMOOTHING_PREVIEW);
  preview_.SetKind(5);
  preview_.Layout(preview_.Window());
  preview_.value = 1;
  // The preview counts in window widths, 2k + 1: strength 1 gives 3 and strength 10 gives 21.
  preview_.maximum = 21;
  preview_.minimum = 3;
  preview_.BuildDemoWave();
  return S_OK;
}

HRESULT SmoothingPage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  int k = 1;
  Params()->GetStrength(&k);
  slider_.SetValue(k);
  slider_.Invalidate();
  preview_.value = 2 * k + 1;
  preview_.Invalidate();
  return S_OK;
}

void SmoothingPage::OnSlider(HWND slider) {
  if (slider != slider_.Window()) return;
  // Positions between ticks are cut down to a whole strength: 5.9 gives 5.
  const int k = std::clamp(static_cast<int>(std::trunc(slider_.GetValue())), 1, 10);
  preview_.value = 2 * k + 1;
  preview_.Invalidate();
  // The effect follows the slider during a preview.
  Params()->SetStrength(k);
}
