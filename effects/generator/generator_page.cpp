/*
 * Implements the behaviour shared by the generator pages. The derived page's TakeApplied snapshots
 * the filter after a successful connection and on Apply, and RestoreApplied puts that snapshot
 * back on disconnection. Frequency groups carry a fixed range, which gives way to the current
 * sample rate's limit when a value is committed or stepped.
 */
#include "effects/generator/generator_page.h"

#include <algorithm>

namespace {
constexpr double kFrequencySpinRange = 1000;
}

GeneratorPage::GeneratorPage(const char* name, IUnknown* outer, const char* helpTopic, DWORD helpContext)
    : EffectPropertyPage(name, outer, helpTopic), helpContext_(helpContext) {}

STDMETHODIMP GeneratorPage::GetPageInfo(PROPPAGEINFO* info) {
  const HRESULT hr = EffectPropertyPage::GetPageInfo(info);
  if (SUCCEEDED(hr)) info->dwHelpContext = helpContext_;
  return hr;
}

HRESULT GeneratorPage::OnConnect(IUnknown* filter) {
  const HRESULT hr = EffectPropertyPage::OnConnect(filter);
  if (SUCCEEDED(hr)) TakeApplied();
  return hr;
}

HRESULT GeneratorPage::OnDisconnect() {
  if (!Connected()) return E_UNEXPECTED;
  // The restore has to reach the filter, so it runs before the base class disconnects.
  RestoreApplied();
  return EffectPropertyPage::OnDisconnect();
}

HRESULT GeneratorPage::OnApplyChanges() {
  if (Connected()) TakeApplied();
  return S_OK;
}

double GeneratorPage::FrequencyStep(double hz) {
  if (hz < 40) return 1;
  if (hz < 100) return 10;
  if (hz < 1000) return 20;
  if (hz < 4000) return 50;
  if (hz < 10000) return 200;
  return 500;
}

void GeneratorPage::MakeAmplitude(ParamGroup& g, int sliderId, int editId, int spinId) {
  g.sliderId = sliderId;
  g.editId = editId;
  g.spinId = spinId;
  g.minimum = 0;
  g.maximum = 100;
  g.scale = 10;
  g.resetValue = 1000;
  g.keyStep = 10;
  g.spinStep = 1;
  g.format = "%.2f";
  g.integer = false;
  g.vertical = true;
}

void GeneratorPage::MakeFrequency(ParamGroup& g, int editId, int spinId) {
  g.editId = editId;
  g.spinId = spinId;
  g.minimum = 0.1;
  g.maximum = kFrequencySpinRange;  // the up-down's range; commits and steps use half the rate
  g.format = "%.1f";
  g.integer = false;
}

// The floor keeps the range from inverting: a rate of 0 gives the group's minimum, while 44100
// gives 22050.
double GeneratorPage::HalfRate(const ParamGroup& g) {
  // Integer halving, as the rate is a whole number of hertz.
  return std::max(g.minimum, static_cast<double>(SampleRate() / 2));
}

void GeneratorPage::CommitFrequency(ParamGroup& g) {
  g.maximum = HalfRate(g);
  Commit(g);
  g.maximum = kFrequencySpinRange;
}

void GeneratorPage::StepFrequency(ParamGroup& g, bool up) {
  if (!g.get) return;
  const double f = g.get();
  const double step = FrequencyStep(f);
  // The step depends on the value before the move, so up and down need not mirror: 39 goes up by 1
  // to 40, but 40 goes down by 10 to 30.
  const double value = up ? std::min(f + step, HalfRate(g)) : std::max(f - step, g.minimum);
  if (g.set) g.set(value);
  ShowGroup(g, value);
}
