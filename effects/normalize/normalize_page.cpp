/*
 * Keeps one level in percent in step across an edit box, a decibel text, a slider, a preview and
 * the parameter object. Typed text, the up-down and the slider each turn into a percent and end in
 * Show, which stores the level and redraws. UpdateControls goes the other way, from the parameter
 * object to the controls.
 */
#include "effects/normalize/normalize_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/normalize/normalize_resource.h"

namespace {

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

NormalizePage::NormalizePage(IUnknown* outer, HRESULT*) : EffectPage("normalize page", outer, "402") {}

double NormalizePage::Shown(double level) {
  // NaN is caught first, because its comparisons are all false and clamp would hand it back.
  const double limited = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 100.0);
  // The trip through text makes the stored value equal the displayed one: 33.333 prints as "33.33"
  // and comes back as 33.33.
  return std::strtod(Printf("%2.2f", limited).c_str(), nullptr);
}

std::string NormalizePage::DecibelText(double level) {
  // 50 gives 20 log10(0.5) = -6.02, shown as "(-6.0dB)"; 0 has no logarithm and gets its own text.
  return level > 0 ? Printf("(%2.1fdB)", 20.0 * std::log10(level / 100.0)) : "(-inf.)";
}

double NormalizePage::Level() const {
  double level = 100.0;
  if (Params()) Params()->GetLevel(&level);
  return level;
}

HRESULT NormalizePage::InitControls() {
  AttachSlider(slider_, IDC_NORMALIZE_SLIDER, true);
  slider_.minimum = 0;
  // The slider counts tenths of a percent: 1000 is 100 %, and a key step of 10 is 1 %.
  slider_.maximum = 1000;
  slider_.resetValue = 1000;
  slider_.keyStep = 10;
  AttachControl(preview_, IDC_NORMALIZE_PREVIEW);
  preview_.SetKind(0);
  preview_.maximum = 100;
  preview_.minimum = -100;
  SendDlgItemMessage(m_Dlg, IDC_NORMALIZE_EDIT, EM_LIMITTEXT, 6, 0);
  SendDlgItemMessage(m_Dlg, IDC_NORMALIZE_SPIN, UDM_SETRANGE, 0, MAKELPARAM(100, 0));
  InstallEnterCommit(IDC_NORMALIZE_EDIT);
  return S_OK;
}

void NormalizePage::Show(double level, bool moveSlider) {
  SetItemText(IDC_NORMALIZE_EDIT, Printf("%2.2f", level));
  SetItemText(IDC_NORMALIZE_DECIBEL, DecibelText(level));
  Params()->SetLevel(level);
  preview_.value = level;
  preview_.Invalidate();
  if (moveSlider) {
    slider_.SetValue(std::trunc(level * 10.0));
    slider_.Invalidate();
  }
}

HRESULT NormalizePage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  Show(Shown(Level()), true);
  return S_OK;
}

void NormalizePage::OnEditCommit(int editId) {
  if (editId != IDC_NORMALIZE_EDIT) return;
  Show(Shown(std::strtod(ItemText(IDC_NORMALIZE_EDIT, 256).c_str(), nullptr)), true);
}

void NormalizePage::OnSpin(int spinId, int delta) {
  if (spinId != IDC_NORMALIZE_SPIN) return;
  const double level = Level();
  const bool up = delta >= 1;
  // Only a step that starts at an end is dropped; from 0.5 a step down gives -0.5, which Shown
  // raises to 0.
  if ((up && level >= 100.0) || (!up && level <= 0.0)) return;
  Show(Shown(level + (up ? 1.0 : -1.0)), true);
}

void NormalizePage::OnSlider(HWND slider) {
  if (slider != slider_.Window()) return;
  // The slider's level is stored as it is, not cut to the box's two decimals.
  Show(std::clamp(slider_.GetValue() * 0.1, 0.0, 100.0), false);
}
