/*
 * Moves values between the dialog's controls and the connected parameter object, which holds the
 * real settings. The edit, spin and radio handlers write to the object, then the text and the
 * graph are refreshed by reading it back, so they show what it kept. UpdateControls does the same
 * for the whole page and may itself lower the cutoff.
 */
#include "effects/filter/filter_page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/filter/filter_resource.h"

FilterPage::FilterPage(IUnknown* outer, HRESULT*) : EffectPage("filter page", outer, "VSFILTER.HLP") {}

// A limit belongs to the band above it, and the step follows the current cutoff in both
// directions: 95 goes up by 10 to 105, while 100 goes down by 20 to 80.
int FilterPage::SpinStep(int hz) {
  if (hz < 40) return 1;
  if (hz < 100) return 10;
  if (hz < 1000) return 20;
  if (hz < 4000) return 50;
  if (hz < 10000) return 200;
  return 500;
}

int FilterPage::Cutoff() const {
  int hz = 0;
  if (Params()) Params()->GetCutoff(&hz);
  return hz;
}

int FilterPage::SampleRate() const {
  int rate = 0;
  if (Params()) Params()->GetSampleRate(&rate);
  return rate;
}

HRESULT FilterPage::InitControls() {
  EffectPropertyPage::InitControls();
  AttachControl(graph_, IDC_FILTER_GRAPH);
  // The low word is the maximum, so this means 20 to 1000. Higher cutoffs still work because
  // OnSpin uses only the direction and the object's own cutoff.
  SendDlgItemMessage(m_Dlg, IDC_FILTER_CUTOFF_SPIN, UDM_SETRANGE, 0, MAKELPARAM(1000, 20));
  InstallEnterCommit(IDC_FILTER_CUTOFF);
  return S_OK;
}

HRESULT FilterPage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  int type = 0, slope = 0;
  Params()->GetType(&type);
  Params()->GetSlope(&slope);
  CheckRadioButton(m_Dlg, IDC_FILTER_LOW_PASS, IDC_FILTER_HIGH_PASS, type != 0 ? IDC_FILTER_HIGH_PASS : IDC_FILTER_LOW_PASS);
  CheckRadioButton(m_Dlg, IDC_FILTER_SLOPE_6, IDC_FILTER_SLOPE_12, slope != 0 ? IDC_FILTER_SLOPE_12 : IDC_FILTER_SLOPE_6);
  // A cutoff above half a new display rate comes down to it.
  const int half = SampleRate() / 2;
  if (Cutoff() > half) Params()->SetCutoff(half);
  ShowCutoff();
  UpdateGraph();
  return S_OK;
}

void FilterPage::ShowCutoff() { SetItemText(IDC_FILTER_CUTOFF, std::to_string(Cutoff())); }

void FilterPage::UpdateGraph() {
  if (!Connected()) return;
  int type = 0, slope = 0;
  Params()->GetType(&type);
  Params()->GetSlope(&slope);
  graph_.cutoff = Cutoff();
  graph_.type = type;
  graph_.slope = slope;
  graph_.sampleRate = SampleRate();
  // No erase is requested, since Draw fills the whole client area itself.
  if (graph_.Window()) InvalidateRect(graph_.Window(), nullptr, FALSE);
}

void FilterPage::OnEditCommit(int editId) {
  if (editId != IDC_FILTER_CUTOFF) return;
  const double half = SampleRate() * 0.5;
  // Text such as "letters" gives 0 here and ends up as 20.
  double v = std::strtod(ItemText(IDC_FILTER_CUTOFF, 128).c_str(), nullptr);
  // Text that is no number counts as 0.
  if (std::isnan(v)) v = 0;
  if (v < 20) v = 20;
  // This has to come before the cast, as 1e300 does not fit an int. Coming last, it also wins over
  // the minimum of 20.
  if (v > half) v = half;
  Params()->SetCutoff(static_cast<int>(v));
  ShowCutoff();
  UpdateGraph();
}

void FilterPage::OnSpin(int spinId, int delta) {
  if (spinId != IDC_FILTER_CUTOFF_SPIN) return;
  const int c = Cutoff();
  const int step = SpinStep(c);
  const int next = std::min(std::max(delta >= 1 ? c + step : c - step, 20), SampleRate() / 2);
  Params()->SetCutoff(next);
  ShowCutoff();
  UpdateGraph();
}

void FilterPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_FILTER_LOW_PASS:
    case IDC_FILTER_HIGH_PASS:
      Params()->SetType(id == IDC_FILTER_LOW_PASS ? 0 : 1);
      break;
    case IDC_FILTER_SLOPE_6:
    case IDC_FILTER_SLOPE_12:
      Params()->SetSlope(id == IDC_FILTER_SLOPE_6 ? 0 : 1);
      break;
    default:
      return;
  }
  UpdateGraph();
}
