/*
 * Fills in the property page's three parameter groups, tying each one's controls, range and steps
 * to a getter and setter on the effect's interface. Threshold is set up by hand because it has a
 * fractional format and a percent label; attack and release share one loop over a small table. The
 * base class gets the groups through groups_.
 */
#include "effects/noisegate/noise_gate_page.h"

#include <cmath>
#include <cstdio>

#include "effects/noisegate/noise_gate_resource.h"

NoiseGatePage::NoiseGatePage(IUnknown* outer, HRESULT*) : EffectPage("noise gate page", outer, "VSCOMP.HLP") {
  auto& t = threshold_;
  t.sliderId = IDC_GATE_THRESHOLD;
  t.editId = IDC_GATE_THRESHOLD_EDIT;
  t.spinId = IDC_GATE_THRESHOLD_SPIN;
  t.derivedId = IDC_GATE_PERCENT;
  t.minimum = kNoiseGateMinThreshold;
  t.maximum = 0;
  // Positions are tenths of a dB: the reset value -200 means -20.0 dB, and a key step of 10 is 1
  // dB.
  t.scale = 10;
  t.resetValue = -200;
  t.keyStep = 10;
  t.spinStep = 1;
  t.format = "%2.1f";
  t.integer = false;
  t.get = [this] {
    double v = 0;
    // With no parameter object connected, reading gives 0 and setting gives E_UNEXPECTED.
    if (Params()) Params()->GetThreshold(&v);
    return v;
  };
  t.set = [this](double v) { return Params() ? Params()->SetThreshold(v) : E_UNEXPECTED; };
  t.derived = &PercentLabel;

  struct Times {
    ParamGroup* group;
    int slider, edit, spin, maximum, step;
    HRESULT (STDMETHODCALLTYPE INoiseGateParams::*get)(int*);
    HRESULT (STDMETHODCALLTYPE INoiseGateParams::*set)(int);
  };
  const Times times[] = {
      {&attack_, IDC_GATE_ATTACK, IDC_GATE_ATTACK_EDIT, IDC_GATE_ATTACK_SPIN, kNoiseGateMaxAttack, 5,
       &INoiseGateParams::GetAttack, &INoiseGateParams::SetAttack},
      {&release_, IDC_GATE_RELEASE, IDC_GATE_RELEASE_EDIT, IDC_GATE_RELEASE_SPIN, kNoiseGateMaxRelease, 100,
       &INoiseGateParams::GetRelease, &INoiseGateParams::SetRelease},
  };
  for (const Times& x : times) {
    ParamGroup& g = *x.group;
    g.sliderId = x.slider;
    g.editId = x.edit;
    g.spinId = x.spin;
    g.minimum = 1;
    g.maximum = x.maximum;
    g.scale = 1;
    g.resetValue = 1;
    g.keyStep = x.step;
    g.spinStep = x.step;
    g.format = "%d";
    g.integer = true;
    // The member pointer is copied into the lambda because `times` is gone once the constructor
    // returns.
    g.get = [this, get = x.get] {
      int v = 0;
      if (Params()) (Params()->*get)(&v);
      return static_cast<double>(v);
    };
    g.set = [this, set = x.set](double v) { return Params() ? (Params()->*set)(static_cast<int>(v)) : E_UNEXPECTED; };
  }
  groups_ = {&threshold_, &attack_, &release_};
}

std::string NoiseGatePage::PercentLabel(double dB) {
  char text[32];
  // -6 dB gives 10^(-0.3), shown as 50.1%, and 0 dB gives 100.0%.
  std::snprintf(text, sizeof text, "&dB (%3.1f%%)", std::pow(10.0, dB / 20) * 100);
  return text;
}
