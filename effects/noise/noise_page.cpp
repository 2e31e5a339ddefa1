/*
 * Ties one amplitude to a slider, an edit box and an up-down, and redraws a noise preview when it
 * changes. Each handler ignores other controls, passes the change to the shared parameter group,
 * marks the page dirty and repaints. The last applied amplitude is kept aside so that it can be
 * put back.
 */
#include "effects/noise/noise_page.h"

#include <ctime>

#include "effects/noise/noise_generator.h"
#include "effects/noise/noise_resource.h"

int32_t NoiseWavePreview::Seed() {
  std::tm when{};
  when.tm_year = 2003 - 1900;
  // Months count from 0, so 4 is May. mktime reads the fields as local time, so the seed differs
  // between time zones.
  when.tm_mon = 4;
  when.tm_mday = 8;
  when.tm_hour = 13;
  when.tm_isdst = 0;
  return static_cast<int32_t>(std::mktime(&when));
}

void NoiseWavePreview::Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) {
  const double a = Amplitude();
  int32_t state = Seed();
  for (size_t i = 0; i < xs.size(); ++i) {
    state = NextNoiseState(state);
    // Needs ys to be at least as long as xs. The cast drops the fraction towards zero: 40 at half
    // the modulus gives 19 or 20.
    ys[i] = static_cast<LONG>(a * state / 2147483647.0);
  }
}

// The preview asks for the amplitude through the group's getter, which is set only in the body
// below, so the lambda gives 0 until then.
NoisePropertyPage::NoisePropertyPage(IUnknown* outer, HRESULT*)
    : GeneratorPageOf("Noise Property Page", outer, "407", 1), preview_([this] { return amplitude_.get ? amplitude_.get() : 0; }) {
  MakeAmplitude(amplitude_, IDC_NOISE_AMPLITUDE_SLIDER, IDC_NOISE_AMPLITUDE, IDC_NOISE_AMPLITUDE_SPIN);
  amplitude_.get = Getter(&INoiseGeneratorParams::GetAmplitude);
  amplitude_.set = Setter(&INoiseGeneratorParams::SetAmplitude);
  groups_ = {&amplitude_};
}

HRESULT NoisePropertyPage::InitControls() {
  preview_.Attach(GetDlgItem(m_Dlg, IDC_NOISE_PREVIEW));
  return EffectPropertyPage::InitControls();
}

HRESULT NoisePropertyPage::UpdateControls(int reason) {
  // Without a filter or a window there is nothing to show, and that counts as success.
  if (!Connected() || !m_Dlg) return S_OK;
  EffectPropertyPage::UpdateControls(reason);
  preview_.Repaint();
  return S_OK;
}

void NoisePropertyPage::TakeApplied() { Params()->GetAmplitude(&applied_); }

void NoisePropertyPage::RestoreApplied() { Params()->SetAmplitude(applied_); }

void NoisePropertyPage::OnEditCommit(int editId) {
  if (editId != IDC_NOISE_AMPLITUDE) return;
  Commit(amplitude_);
  MarkDirty();
  preview_.Repaint();
}

void NoisePropertyPage::OnSpin(int spinId, int delta) {
  if (spinId != IDC_NOISE_AMPLITUDE_SPIN) return;
  // A delta of 1 or more steps up; zero or a negative one steps down.
  Step(amplitude_, delta >= 1);
  MarkDirty();
  preview_.Repaint();
}

void NoisePropertyPage::OnSlider(HWND slider) {
  if (slider != amplitude_.slider.Window()) return;
  SliderChanged(amplitude_);
  MarkDirty();
  preview_.Repaint();
}
