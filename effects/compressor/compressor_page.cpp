/*
 * Binds the five compressor parameters to their controls and keeps the curve in step with them.
 * The constructor gives each ParamGroup its control ids, range and accessors; the event handlers
 * then search groups_ for the group a control belongs to, apply the change and refresh the curve
 * from the parameter object, not from the controls.
 */
#include "effects/compressor/compressor_page.h"

#include "effects/compressor/compressor_resource.h"

namespace {

using Getter = HRESULT (STDMETHODCALLTYPE ICompressorParams::*)(double*);
using Setter = HRESULT (STDMETHODCALLTYPE ICompressorParams::*)(double);

struct Layout {
  int slider, edit, spin;
  double minimum, maximum, scale, home, keyStep, spinStep;
  const char* format;
  bool integer;
};

// The initializers below fill Layout by position, so its member order and those rows must change
// together.
void Configure(ParamGroup& g, const Layout& l) {
  g.sliderId = l.slider;
  g.editId = l.edit;
  g.spinId = l.spin;
  g.minimum = l.minimum;
  g.maximum = l.maximum;
  g.scale = l.scale;
  g.resetValue = l.home;
  g.keyStep = l.keyStep;
  g.spinStep = l.spinStep;
  g.format = l.format;
  g.integer = l.integer;
  // Attack and release are typed as real numbers and truncated.
  g.realText = l.integer;
}

}  // namespace

CompressorPage::CompressorPage(IUnknown* outer, HRESULT*) : EffectPage("compressor page", outer, "VSCOMP.HLP") {
  Configure(threshold_, {IDC_COMP_THRESHOLD, IDC_COMP_THRESHOLD_EDIT, IDC_COMP_THRESHOLD_SPIN, -60, 0, 100, 0, 100, 1, "%2.2f", false});
  Configure(ratio_, {IDC_COMP_RATIO, IDC_COMP_RATIO_EDIT, IDC_COMP_RATIO_SPIN, 1, 20, 10, 10, 10, 1, "%.1f", false});
  Configure(gain_, {IDC_COMP_GAIN, IDC_COMP_GAIN_EDIT, IDC_COMP_GAIN_SPIN, -6, 6, 100, 0, 100, 1, "%2.2f", false});
  Configure(attack_, {IDC_COMP_ATTACK, IDC_COMP_ATTACK_EDIT, IDC_COMP_ATTACK_SPIN, 0, 1000, 1, 0, 5, 5, "%d", true});
  Configure(release_, {IDC_COMP_RELEASE, IDC_COMP_RELEASE_EDIT, IDC_COMP_RELEASE_SPIN, 0, 3000, 1, 0, 5, 5, "%d", true});
  const std::pair<ParamGroup*, std::pair<Getter, Setter>> fields[] = {
      {&threshold_, {&ICompressorParams::GetThreshold, &ICompressorParams::SetThreshold}},
      {&ratio_, {&ICompressorParams::GetRatio, &ICompressorParams::SetRatio}},
      {&gain_, {&ICompressorParams::GetGain, &ICompressorParams::SetGain}},
      {&attack_, {&ICompressorParams::GetAttack, &ICompressorParams::SetAttack}},
      {&release_, {&ICompressorParams::GetRelease, &ICompressorParams::SetRelease}},
  };
  for (const auto& [group, methods] : fields) {
    const Getter get = methods.first;
    const Setter set = methods.second;
    // The lambdas outlive this loop, so they hold the method pointers by value. Params() is asked
    // at each call, not once here: without a parameter object, reading gives 0 and writing gives
    // E_UNEXPECTED.
    group->get = [this, get] {
      double v = 0;
      if (Params()) (Params()->*get)(&v);
      return v;
    };
    group->set = [this, set](double v) { return Params() ? (Params()->*set)(v) : E_UNEXPECTED; };
  }
  // The order in which the page is refreshed.
  groups_ = {&threshold_, &ratio_, &attack_, &release_, &gain_};
}

HRESULT CompressorPage::InitControls() {
  EffectPropertyPage::InitControls();
  AttachControl(graph_, IDC_COMP_CURVE);
  return S_OK;
}

HRESULT CompressorPage::UpdateControls(int reason) {
  // Without a connected object or a dialog there is nothing to show, and that counts as success.
  if (!Connected() || !m_Dlg) return S_OK;
  EffectPropertyPage::UpdateControls(reason);
  UpdateCurve();
  return S_OK;
}

void CompressorPage::UpdateCurve() {
  if (!Params()) return;
  Params()->GetThreshold(&graph_.threshold);
  Params()->GetRatio(&graph_.ratio);
  // FALSE skips erasing the background, since the curve's drawing fills the whole client area
  // itself.
  if (graph_.Window()) InvalidateRect(graph_.Window(), nullptr, FALSE);
}

void CompressorPage::OnEditCommit(int editId) {
  for (ParamGroup* g : groups_) {
    if (g->editId != editId) continue;
    Commit(*g);
    // Typing an attack or release time leaves the curve alone, while the spin and slider handlers
    // refresh it for any group.
    if (MovesCurve(*g)) UpdateCurve();
  }
}

void CompressorPage::OnSpin(int spinId, int delta) {
  for (ParamGroup* g : groups_) {
    if (g->spinId != spinId) continue;
    // Only the direction is passed on: a delta of 3 acts like 1, and 0 counts as down.
    Step(*g, delta >= 1);
    UpdateCurve();
  }
}

void CompressorPage::OnSlider(HWND slider) {
  for (ParamGroup* g : groups_) {
    // Sliders are matched by window handle, where the edit boxes and spins are matched by control
    // id.
    if (g->slider.Window() != slider) continue;
    SliderChanged(*g);
    UpdateCurve();
  }
}
