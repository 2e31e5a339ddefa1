/*
 * Ties the dialog's controls to the filter's parameters and draws a sine as high as the amplitude.
 * The constructor binds each control group to a getter and a setter, and the event handlers find
 * the group by control ID and write through it. Changes reach the filter at once, so the last
 * applied values are kept for putting back when the page closes without Apply.
 */
#include "effects/fmtone/fm_tone_page.h"

#include <cmath>

#include "effects/fmtone/fm_tone_resource.h"

void FmWavePreview::Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) {
  const double a = Amplitude();
  // At amplitude 50, x = 157 gives sin(1.57) * 50, truncated to 49; a period is about 628 units
  // wide. ys must already be as long as xs.
  for (size_t i = 0; i < xs.size(); ++i) ys[i] = static_cast<LONG>(std::sin(xs[i] / 100.0) * a / 100.0 * 100.0);
}

// The preview's callback tests amplitude_.get on each call, so it can exist before the getter is
// assigned and yields 0 until then.
FmTonePropertyPage::FmTonePropertyPage(IUnknown* outer, HRESULT*)
    : GeneratorPageOf("FM Sound Property Page", outer, "404", 1), preview_([this] { return amplitude_.get ? amplitude_.get() : 0; }) {
  MakeAmplitude(amplitude_, IDC_FM_AMPLITUDE_SLIDER, IDC_FM_AMPLITUDE, IDC_FM_AMPLITUDE_SPIN);
  amplitude_.get = Getter(&IFmToneParams::GetAmplitude);
  amplitude_.set = Setter(&IFmToneParams::SetAmplitude);
  MakeFrequency(frequencies_[0], IDC_FM_CARRIER, IDC_FM_CARRIER_SPIN);
  frequencies_[0].get = Getter(&IFmToneParams::GetCarrierFrequency);
  frequencies_[0].set = Setter(&IFmToneParams::SetCarrierFrequency);
  MakeFrequency(frequencies_[1], IDC_FM_MODULATOR, IDC_FM_MODULATOR_SPIN);
  frequencies_[1].get = Getter(&IFmToneParams::GetModulatorFrequency);
  frequencies_[1].set = Setter(&IFmToneParams::SetModulatorFrequency);
  MakeFrequency(frequencies_[2], IDC_FM_DEVIATION, IDC_FM_DEVIATION_SPIN);
  frequencies_[2].get = Getter(&IFmToneParams::GetDeviation);
  frequencies_[2].set = Setter(&IFmToneParams::SetDeviation);
  // These point into the page itself, so a copied page would need its own list.
  groups_ = {&amplitude_, &frequencies_[0], &frequencies_[1], &frequencies_[2]};
}

HRESULT FmTonePropertyPage::InitControls() {
  preview_.Attach(GetDlgItem(m_Dlg, IDC_FM_PREVIEW));
  return EffectPropertyPage::InitControls();
}

HRESULT FmTonePropertyPage::UpdateControls(int reason) {
  if (!Connected() || !m_Dlg) return S_OK;
  EffectPropertyPage::UpdateControls(reason);
  preview_.Repaint();
  return S_OK;
}

void FmTonePropertyPage::TakeApplied() {
  Params()->GetCarrierFrequency(&applied_[0]);
  Params()->GetModulatorFrequency(&applied_[1]);
  Params()->GetDeviation(&applied_[2]);
  Params()->GetAmplitude(&applied_[3]);
}

void FmTonePropertyPage::RestoreApplied() {
  Params()->SetCarrierFrequency(applied_[0]);
  Params()->SetModulatorFrequency(applied_[1]);
  Params()->SetDeviation(applied_[2]);
  Params()->SetAmplitude(applied_[3]);
}

void FmTonePropertyPage::OnEditCommit(int editId) {
  if (editId == IDC_FM_AMPLITUDE) {
    Commit(amplitude_);
    preview_.Repaint();
    MarkDirty();
    return;
  }
  // No repaint here, because the preview depends on the amplitude alone.
  for (ParamGroup& g : frequencies_) {
    if (g.editId != editId) continue;
    CommitFrequency(g);
    MarkDirty();
  }
}

void FmTonePropertyPage::OnSpin(int spinId, int delta) {
  if (spinId == IDC_FM_AMPLITUDE_SPIN) {
    // A delta of 1 or more steps up; zero and negative values step down.
    Step(amplitude_, delta >= 1);
    preview_.Repaint();
    MarkDirty();
    return;
  }
  for (ParamGroup& g : frequencies_) {
    if (g.spinId == spinId) StepFrequency(g, delta >= 1);
  }
}

void FmTonePropertyPage::OnSlider(HWND slider) {
  if (slider != amplitude_.slider.Window()) return;
  SliderChanged(amplitude_);
  MarkDirty();
  preview_.Repaint();
}
