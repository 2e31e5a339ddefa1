/*
 * Shows the modulator's two sliders, type and wave in a dialog and writes the user's choices to
 * the parameter object. Slider moves only store a value, while a radio click also redraws both
 * radio groups from the stored values. A notification refreshes everything.
 */
#include "effects/modulator/modulator_page.h"

#include <cmath>

#include "effects/modulator/modulator_resource.h"

ModulatorPage::ModulatorPage(IUnknown* outer, HRESULT*)
    : EffectPage("modulator page", outer, "426"),
      pictures_{BitmapPad(IDB_MOD_SINE), BitmapPad(IDB_MOD_RECTANGLE), BitmapPad(IDB_MOD_SAWTOOTH), BitmapPad(IDB_MOD_TRIANGLE)} {}

HRESULT ModulatorPage::InitControls() {
  // Relies on the four picture ids being consecutive from IDB_MOD_SINE and in the order of
  // pictures_.
  for (int i = 0; i < 4; ++i) pictures_[i].Attach(GetDlgItem(m_Dlg, IDB_MOD_SINE + i));
  SetUpSlider(frequency_, IDC_MOD_FREQUENCY, 0, 10000, 5000, 100);
  SetUpSlider(depth_, IDC_MOD_DEPTH, 0, 10000, 10000, 100);
  return S_OK;
}

// The id is ignored, so each call refreshes the whole page. S_FALSE tells that the parameters or
// the dialog are not there yet.
HRESULT ModulatorPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  int frequency = 0, depth = 0;
  Params()->GetModulationFrequency(&frequency);
  Params()->GetModulationDepth(&depth);
  frequency_.SetValue(frequency);
  frequency_.Invalidate();
  depth_.SetValue(depth);
  depth_.Invalidate();
  RefreshRadios();
  return S_OK;
}

void ModulatorPage::RefreshRadios() {
  int type = 0, wave = 0;
  Params()->GetModulatorType(&type);
  Params()->GetModulatorWave(&wave);
  CheckRadioButton(m_Dlg, IDC_MOD_TREMOLO, IDC_MOD_VIBRATO, IDC_MOD_TREMOLO + type);
  // The vibrato takes only the sine and triangle, so the other two buttons are disabled for it and
  // enabled again for the other types.
  const BOOL squareWaves = type != kModulatorVibrato;
  EnableWindow(GetDlgItem(m_Dlg, IDC_MOD_RECTANGLE), squareWaves);
  EnableWindow(GetDlgItem(m_Dlg, IDC_MOD_SAWTOOTH), squareWaves);
  CheckRadioButton(m_Dlg, IDC_MOD_SINE, IDC_MOD_TRIANGLE, IDC_MOD_SINE + wave);
}

void ModulatorPage::OnSlider(HWND slider) {
  // Fractions are cut off, so 5000.9 is stored as 5000.
  const int value = static_cast<int>(std::trunc(slider == frequency_.Window() ? frequency_.GetValue() : depth_.GetValue()));
  if (slider == frequency_.Window()) Params()->SetModulationFrequency(value);
  if (slider == depth_.Window()) Params()->SetModulationDepth(value);
}

void ModulatorPage::OnCommand(int id, int) {
  if (id == kPageNotifyId) {
    UpdateControls(0);
    return;
  }
  if (id >= IDC_MOD_TREMOLO && id <= IDC_MOD_VIBRATO) {
    // A new type starts from the sine, the one wave every type takes.
    Params()->SetModulatorType(id - IDC_MOD_TREMOLO);
    Params()->SetModulatorWave(0);
  } else if (id >= IDC_MOD_SINE && id <= IDC_MOD_TRIANGLE) {
    Params()->SetModulatorWave(id - IDC_MOD_SINE);
  } else {
    return;
  }
  // Needed after a type change too, since it moves the wave selection to the sine and may change
  // which waves are enabled.
  RefreshRadios();
}
