/*
 * Shows one gain factor as text, slider position and sine preview, and turns input on the controls
 * back into a percentage. The factor lives in the parameter object: handlers write it there and
 * then refresh what they affect. The unit changes how the factor is shown and read, not the factor
 * itself. Decibels carry no sign, so a factor entered or dragged in that unit comes out positive.
 */
#include "effects/gain/gain_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/gain/gain_resource.h"

namespace {

constexpr float kStepPercent = 2.0f;
// What the percent range of the preview shows: the slider's span, phase reversed below 0.
constexpr double kPreviewLimit = 400.0;

// The level of a factor in dB; a factor of 0 counts as 0.001 of unity (-60 dB).
double Decibels(float percent) {
  // The sign is dropped, so -50 and 50 both give -6.02 dB.
  const double ratio = percent == 0 ? 0.001 : std::fabs(percent / 100.0);
  return 20.0 * std::log10(ratio);
}

float ClampPercent(double percent) {
  // Limits in double first, so that narrowing to float cannot overflow.
  return static_cast<float>(std::clamp(percent, -static_cast<double>(kGainPercentLimit), static_cast<double>(kGainPercentLimit)));
}

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

GainPage::GainPage(IUnknown* outer, HRESULT*) : EffectPage("gain page", outer, "400") {}

GainPage::Texts GainPage::TextsOf(float percent, int unit) {
  Texts t;
  if (unit == 0) {
    t.low = "  0%";
    t.high = "  400%";
    t.edit = Printf("%2.2f", percent);
    // The first text bypasses Printf and so has a single percent sign. A factor of 200 gives "%
    // (6.02dB)".
    t.other = percent == 0 ? "% (-inf.)" : Printf("%% (%2.2fdB)", Decibels(percent));
  } else {
    t.low = "-60dB";
    t.high = "+12dB";
    t.edit = Printf("%2.2f", Decibels(percent));
    t.other = Printf("dB (%2.2f%%)", percent);
  }
  return t;
}

float GainPage::ParseFactor(const std::string& text, int unit) {
  // Text that is no number reads as 0.
  double x = std::strtod(text.substr(0, 128).c_str(), nullptr);
  if (unit == 1) {
    x = 100.0 * std::pow(10.0, x / 20.0);
    // A very low entry such as -10000 dB underflows to 0 and is taken as 0.1 percent, which is -60
    // dB.
    if (x == 0) x = 0.1;
  }
  return ClampPercent(x);
}

double GainPage::SliderPosition(float percent, int unit) {
  // Whole steps, cut toward zero: 144.25 percent is position 1442.
  if (unit == 0) return std::trunc(percent * 10.0);
  // Zero has no logarithm, so it stands at the low end as 0.1 percent.
  const float counted = percent == 0 ? 0.1f : percent;
  return std::trunc(20.0 * std::log10(std::fabs(counted / 100.0)) * 10.0);
}

HRESULT GainPage::InitControls() {
  AttachSlider(slider_, IDC_GAIN_SLIDER, false);
  AttachControl(preview_, IDC_GAIN_PREVIEW);
  preview_.SetKind(0);
  preview_.maximum = kPreviewLimit;
  preview_.minimum = -kPreviewLimit;
  // The upper limit goes in the low word. OnSpin takes its step from the delta, not from a
  // position in this range.
  SendDlgItemMessage(m_Dlg, IDC_GAIN_SPIN, UDM_SETRANGE, 0, MAKELPARAM(2048, static_cast<WORD>(-2048)));
  InstallEnterCommit(IDC_GAIN_EDIT);
  return S_OK;
}

int GainPage::Unit() const {
  int unit = 0;
  if (Params()) Params()->GetUnit(&unit);
  return unit;
}

float GainPage::Factor() const {
  // Stays at unity when no parameter object is bound.
  float percent = 100.0f;
  if (Params()) Params()->GetGain(&percent);
  return percent;
}

void GainPage::ShowTexts(float percent, int unit) {
  const Texts t = TextsOf(percent, unit);
  SetItemText(IDC_GAIN_LOW_LABEL, t.low);
  SetItemText(IDC_GAIN_HIGH_LABEL, t.high);
  SetItemText(IDC_GAIN_EDIT, t.edit);
  SetItemText(IDC_GAIN_OTHER_UNIT, t.other);
}

void GainPage::SetSliderRange(int unit) {
  // Tenths of the unit: 0 to 400 percent or -60 to +12 dB. Both reset marks, 1000 and 0, mean an
  // unchanged level.
  slider_.minimum = unit == 0 ? 0 : -600;
  slider_.maximum = unit == 0 ? 4000 : 120;
  slider_.resetValue = unit == 0 ? 1000 : 0;
}

void GainPage::MoveSlider(float percent, int unit) {
  slider_.SetValue(SliderPosition(percent, unit));
  slider_.Invalidate();
}

void GainPage::ShowPreview(float percent) {
  preview_.value = percent;
  preview_.Invalidate();
}

HRESULT GainPage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  const int unit = Unit();
  const float percent = Factor();
  CheckRadioButton(m_Dlg, IDC_GAIN_PERCENT, IDC_GAIN_DECIBEL, unit == 0 ? IDC_GAIN_PERCENT : IDC_GAIN_DECIBEL);
  ShowTexts(percent, unit);
  // The range goes first, since the position below counts in the new unit's steps.
  SetSliderRange(unit);
  MoveSlider(percent, unit);
  ShowPreview(percent);
  return S_OK;
}

void GainPage::OnEditCommit(int editId) {
  if (editId != IDC_GAIN_EDIT) return;
  const int unit = Unit();
  const float percent = ParseFactor(ItemText(IDC_GAIN_EDIT, 128), unit);
  MoveSlider(percent, unit);
  Params()->SetGain(percent);
  // Reads the factor back, so the box shows what was stored and not what was typed.
  ShowTexts(Factor(), unit);
  ShowPreview(Factor());
}

void GainPage::OnSpin(int spinId, int delta) {
  if (spinId != IDC_GAIN_SPIN) return;
  // The step is in percent in either unit: 100 goes to 102 or 98.
  const double next = Factor() + (delta >= 1 ? kStepPercent : -kStepPercent);
  Params()->SetGain(ClampPercent(next));
  UpdateControls(0);
}

void GainPage::OnSlider(HWND slider) {
  if (slider != slider_.Window()) return;
  const int unit = Unit();
  const double position = slider_.GetValue();
  // Undoes SliderPosition: tenths of a decibel over 200 give the exponent, so 120 becomes 10^0.6,
  // or 398.1 percent.
  const float percent = unit == 0 ? static_cast<float>(position * 0.1) : static_cast<float>(100.0 * std::pow(10.0, position / 200.0));
  Params()->SetGain(percent);
  ShowPreview(percent);
  ShowTexts(percent, unit);
}

void GainPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED || (id != IDC_GAIN_PERCENT && id != IDC_GAIN_DECIBEL)) return;
  const int unit = id == IDC_GAIN_PERCENT ? 0 : 1;
  Params()->SetUnit(unit);
  const float percent = Factor();
  ShowTexts(percent, unit);
  SetSliderRange(unit);
  // The factor is unchanged, so the preview needs no redraw.
  MoveSlider(percent, unit);
}
