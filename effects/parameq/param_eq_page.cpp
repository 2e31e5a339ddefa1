/*
 * Shows the equalizer's stored integers as text, takes edits back and redraws the response curve.
 * A table ties each edit box to a getter and a setter, so typing, arrows and reset all reach the
 * parameter object through Get and Set, while KindOf decides units, limits and steps. The
 * parameter object owns the values; the page keeps only the curve's copy, which RefreshCurve reads
 * anew after a change. InitControls has to attach the view and give it its rate and band count
 * before a curve is drawn. UpdateControls also selects this page's band count in the filter.
 */
#include "effects/parameq/param_eq_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/parameq/eq_sections.h"
#include "effects/parameq/param_eq_resource.h"

namespace {

using Getter = HRESULT (IParametricEqParams::*)(int*);
using Setter = HRESULT (IParametricEqParams::*)(int);

// Pairs an edit box with the interface methods for its value, so Get and Set need no switch over
// 32 ids.
struct Field {
  int editId;
  Getter get;
  Setter set;
};

// Relies on the nine ids of each column being consecutive in the resource header: band 4's gain
// box is IDC_PEQ_GAIN1 + 3.
#define VS_PEQ_BAND(k)                                                                                             \
  {IDC_PEQ_FREQUENCY1 + k - 1, &IParametricEqParams::GetFrequency##k, &IParametricEqParams::SetFrequency##k},     \
      {IDC_PEQ_GAIN1 + k - 1, &IParametricEqParams::GetGain##k, &IParametricEqParams::SetGain##k},               \
      {IDC_PEQ_WIDTH1 + k - 1, &IParametricEqParams::GetWidth##k, &IParametricEqParams::SetWidth##k}

// Lists all nine bands on every page, also those the page hides, so Reset can write them through
// the same table.
const Field kFields[] = {
    VS_PEQ_BAND(1), VS_PEQ_BAND(2), VS_PEQ_BAND(3), VS_PEQ_BAND(4), VS_PEQ_BAND(5), VS_PEQ_BAND(6), VS_PEQ_BAND(7),
    VS_PEQ_BAND(8), VS_PEQ_BAND(9),
    {IDC_PEQ_OUTPUT_GAIN, &IParametricEqParams::GetOutputGain, &IParametricEqParams::SetOutputGain},
    {IDC_PEQ_LOW_FREQUENCY, &IParametricEqParams::GetLowShelfFrequency, &IParametricEqParams::SetLowShelfFrequency},
    {IDC_PEQ_LOW_GAIN, &IParametricEqParams::GetLowShelfGain, &IParametricEqParams::SetLowShelfGain},
    {IDC_PEQ_HIGH_FREQUENCY, &IParametricEqParams::GetHighShelfFrequency, &IParametricEqParams::SetHighShelfFrequency},
    {IDC_PEQ_HIGH_GAIN, &IParametricEqParams::GetHighShelfGain, &IParametricEqParams::SetHighShelfGain},
};
#undef VS_PEQ_BAND

const Field* FieldOf(int editId) {
  for (const Field& f : kFields)
    if (f.editId == editId) return &f;
  return nullptr;
}

// The edit box an up-down control belongs to.
int EditOfSpin(int spinId) {
  // The arrows' ids lie a fixed distance above their boxes' ids, 39 for the band columns and 5 for
  // the output and shelf values. Renumbering the resources without changing these offsets would
  // make an arrow edit the wrong box.
  if (spinId >= IDC_PEQ_FREQUENCY_SPIN1 && spinId <= IDC_PEQ_WIDTH_SPIN1 + 8) return spinId - 39;
  if (spinId >= IDC_PEQ_OUTPUT_GAIN_SPIN && spinId <= IDC_PEQ_HIGH_GAIN_SPIN) return spinId - 5;
  return 0;
}

// The argument's type picks the overload and must agree with the format: %d needs the int version,
// %f this one. Text beyond 63 characters is cut.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Printf(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

ParamEqPage::ParamEqPage(IUnknown* outer, HRESULT*, int index)
    : EffectPage("parametric eq page", outer, "410", IDD_PARAM_EQ_3 + index, 1 + index), index_(index) {}

ParamEqPage::Kind ParamEqPage::KindOf(int id) {
  if ((id >= IDC_PEQ_FREQUENCY1 && id < IDC_PEQ_FREQUENCY1 + 9) || id == IDC_PEQ_LOW_FREQUENCY || id == IDC_PEQ_HIGH_FREQUENCY)
    return kFrequency;
  if ((id >= IDC_PEQ_GAIN1 && id < IDC_PEQ_GAIN1 + 9) || id == IDC_PEQ_OUTPUT_GAIN || id == IDC_PEQ_LOW_GAIN || id == IDC_PEQ_HIGH_GAIN)
    return kGain;
  if (id >= IDC_PEQ_WIDTH1 && id < IDC_PEQ_WIDTH1 + 9) return kWidth;
  return kNone;
}

// Stored value and text come from the same limited number. A gain typed as 30 is held to 18,
// stored as 180 and shown as "18.0"; text that is no number gives 20 Hz, 0.0 dB or 0.025 octaves.
ParamEqPage::Entry ParamEqPage::Parse(Kind kind, const std::string& text, int pageRate) {
  const double x = std::atof(text.substr(0, 256).c_str());
  switch (kind) {
    case kFrequency: {
      // Nested min and max stay defined when half the rate is below 20, where std::clamp would
      // not; the upper limit then wins.
      const double hz = std::min(std::max(x, 20.0), static_cast<double>(pageRate / 2));
      const auto stored = static_cast<int32_t>(hz);
      return {stored, Printf("%d", stored)};
    }
    case kGain: {
      const double dB = std::clamp(x, -18.0, 18.0);
      return {static_cast<int32_t>(dB * 10), Printf("%3.1f", dB)};
    }
    case kWidth: {
      const double octaves = std::clamp(x, 0.025, 2.0);
      return {static_cast<int32_t>(octaves * 1000), Printf("%1.3f", octaves)};
    }
    default:
      return {0, text};
  }
}

// The step depends on the value before the move, so crossing a boundary is not symmetric: 1000
// down gives 950, and 950 up gives 970.
int ParamEqPage::StepFrequency(int f, bool up, int pageRate) {
  const int s = f < 40 ? 1 : f < 100 ? 10 : f < 1000 ? 20 : f < 4000 ? 50 : f < 10000 ? 200 : 500;
  return std::min(std::max(up ? f + s : f - s, 20), pageRate / 2);
}

int ParamEqPage::StepGain(int tenths, bool up) { return up ? std::min(tenths + 10, 180) : std::max(tenths - 10, -180); }

int ParamEqPage::StepWidth(int w, bool up) {
  // The test against 275 keeps the result at 25 or more: 275 goes down to 25, and 100 goes
  // straight to 25. Upwards, 1900 ends at 2000.
  const int next = up ? std::max(w + 250, 25) : (w >= 275 ? w - 250 : 25);
  return std::min(next, 2000);
}

std::string ParamEqPage::QText(int thousandths) { return Printf("(Q:%2.2f)", WidthToQ(thousandths * 0.001)); }

int ParamEqPage::PageRate() const {
  int rate = 44100;
  if (Params()) Params()->GetSampleRate(&rate);
  return rate;
}

HRESULT ParamEqPage::Get(int editId, int* value) const {
  const Field* f = FieldOf(editId);
  // An unknown box and an absent parameter object give the same error, and `value` is then left
  // unwritten.
  if (!f || !Params()) return E_INVALIDARG;
  return (Params()->*(f->get))(value);
}

HRESULT ParamEqPage::Set(int editId, int value) const {
  const Field* f = FieldOf(editId);
  if (!f || !Params()) return E_INVALIDARG;
  return (Params()->*(f->set))(value);
}

std::string ParamEqPage::TextOf(int editId, int value) const {
  switch (KindOf(editId)) {
    case kFrequency:
      return Printf("%d", value);
    case kGain:
      return Printf("%3.1f", value * 0.1);
    case kWidth:
      return Printf("%1.3f", value * 0.001);
    default:
      return {};
  }
}

void ParamEqPage::RefreshEdit(int editId) {
  int value = 0;
  if (FAILED(Get(editId, &value))) return;
  SetItemText(editId, TextOf(editId, value));
  // The Q labels run parallel to the width boxes, so the same offset from the first id finds the
  // band's label.
  if (KindOf(editId) == kWidth) SetItemText(editId - IDC_PEQ_WIDTH1 + IDC_PEQ_Q1, QText(value));
}

// Covers hidden bands and both shelves as well. At a rate of 22050 the limit is 11025, so a stored
// 16000 becomes 11025; values within the limit are not written again.
void ParamEqPage::ClampFrequencies() {
  if (!Params()) return;
  const int limit = PageRate() / 2;
  for (int id : {IDC_PEQ_FREQUENCY1, IDC_PEQ_FREQUENCY1 + 1, IDC_PEQ_FREQUENCY1 + 2, IDC_PEQ_FREQUENCY1 + 3, IDC_PEQ_FREQUENCY1 + 4,
                 IDC_PEQ_FREQUENCY1 + 5, IDC_PEQ_FREQUENCY1 + 6, IDC_PEQ_FREQUENCY1 + 7, IDC_PEQ_FREQUENCY1 + 8,
                 IDC_PEQ_LOW_FREQUENCY, IDC_PEQ_HIGH_FREQUENCY}) {
    int hz = 0;
    if (SUCCEEDED(Get(id, &hz)) && hz > limit) Set(id, limit);
  }
}

void ParamEqPage::RefreshCurve() {
  if (!Params()) return;
  ParamEqSettings s{};
  Params()->GetParams(&s);
  for (int k = 0; k < 9; ++k) {
    view_.bandFrequency[k] = s.frequency[k];
    view_.bandGain[k] = s.gain[k] * 0.1;
    view_.bandQ[k] = WidthToQ(s.width[k] * 0.001);
  }
  view_.outputGain = s.outputGain * 0.1;
  view_.lowShelfFrequency = s.lowShelfFrequency;
  view_.lowShelfGain = s.lowShelfGain * 0.1;
  view_.highShelfFrequency = s.highShelfFrequency;
  view_.highShelfGain = s.highShelfGain * 0.1;
  view_.Invalidate();
}

HRESULT ParamEqPage::InitControls() {
  if (!m_Dlg) return S_OK;
  auto range = [&](int id, int low, int high) {
    // UDM_SETRANGE takes the upper bound in the low word and the lower bound in the high word. The
    // frequency range may end at 1000 because OnSpin uses only the sign of the delta and works out
    // the new value itself.
    SendDlgItemMessage(m_Dlg, id, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(high), static_cast<WORD>(low)));
  };
  for (int k = 0; k < 9; ++k) {
    range(IDC_PEQ_FREQUENCY_SPIN1 + k, 20, 1000);
    range(IDC_PEQ_GAIN_SPIN1 + k, -180, 180);
    range(IDC_PEQ_WIDTH_SPIN1 + k, 25, 2000);
  }
  range(IDC_PEQ_LOW_FREQUENCY_SPIN, 20, 1000);
  range(IDC_PEQ_HIGH_FREQUENCY_SPIN, 20, 1000);
  range(IDC_PEQ_OUTPUT_GAIN_SPIN, -180, 180);
  range(IDC_PEQ_LOW_GAIN_SPIN, -180, 180);
  range(IDC_PEQ_HIGH_GAIN_SPIN, -180, 180);
  // The columns above the band count: their boxes are hidden by the template, their arrows here.
  for (int k = BandCount(); k < 9; ++k) {
    for (int id : {IDC_PEQ_FREQUENCY_SPIN1 + k, IDC_PEQ_GAIN_SPIN1 + k, IDC_PEQ_WIDTH_SPIN1 + k}) {
      ShowWindow(GetDlgItem(m_Dlg, id), SW_HIDE);
      EnableWindow(GetDlgItem(m_Dlg, id), FALSE);
    }
  }
  for (const Field& f : kFields) InstallEnterCommit(f.editId);
  AttachControl(view_, IDC_PEQ_VIEW);
  // RefreshCurve does not set the rate or the band count, so both are given to the view here.
  view_.sampleRate = PageRate();
  view_.bandCount = BandCount();
  ClampFrequencies();
  return S_OK;
}

HRESULT ParamEqPage::UpdateControls(int) {
  if (!Connected() || !m_Dlg) return S_OK;
  // Runs before the block is read, so the boxes show the lowered frequencies.
  ClampFrequencies();
  ParamEqSettings s{};
  Params()->GetParams(&s);
  for (int k = 0; k < BandCount(); ++k) {
    SetItemText(IDC_PEQ_FREQUENCY1 + k, Printf("%d", s.frequency[k]));
    SetItemText(IDC_PEQ_GAIN1 + k, Printf("%3.1f", s.gain[k] * 0.1));
    SetItemText(IDC_PEQ_WIDTH1 + k, Printf("%1.3f", s.width[k] * 0.001));
    SetItemText(IDC_PEQ_Q1 + k, QText(s.width[k]));
  }
  SetItemText(IDC_PEQ_OUTPUT_GAIN, Printf("%3.1f", s.outputGain * 0.1));
  SetItemText(IDC_PEQ_LOW_FREQUENCY, Printf("%d", s.lowShelfFrequency));
  SetItemText(IDC_PEQ_LOW_GAIN, Printf("%3.1f", s.lowShelfGain * 0.1));
  SetItemText(IDC_PEQ_HIGH_FREQUENCY, Printf("%d", s.highShelfFrequency));
  SetItemText(IDC_PEQ_HIGH_GAIN, Printf("%3.1f", s.highShelfGain * 0.1));
  Params()->SetBandMode(index_);
  RefreshCurve();
  return S_OK;
}

void ParamEqPage::OnEditCommit(int editId) {
  const Kind kind = KindOf(editId);
  if (kind == kNone || !m_Dlg) return;
  const Entry e = Parse(kind, ItemText(editId, 256), PageRate());
  SetItemText(editId, e.text);
  if (kind == kWidth) SetItemText(editId - IDC_PEQ_WIDTH1 + IDC_PEQ_Q1, QText(e.stored));
  Set(editId, e.stored);
  RefreshCurve();
}

void ParamEqPage::OnSpin(int spinId, int delta) {
  const int editId = EditOfSpin(spinId);
  int value = 0;
  // Starts from the stored value, so text typed but not committed is replaced by the arrow's
  // result.
  if (!editId || FAILED(Get(editId, &value))) return;
  const bool up = delta > 0;
  switch (KindOf(editId)) {
    case kFrequency:
      value = StepFrequency(value, up, PageRate());
      break;
    case kGain:
      value = StepGain(value, up);
      break;
    case kWidth:
      value = StepWidth(value, up);
      break;
    default:
      return;
  }
  Set(editId, value);
  // Reads the value back, so the box shows what the parameter object kept after its own limits.
  RefreshEdit(editId);
  RefreshCurve();
}

// Leaves all gains at 0 dB and all widths at 1.5 octaves. The band mode is not touched.
void ParamEqPage::Reset() {
  static const int kFrequencies[9] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  for (int k = 0; k < 9; ++k) {
    Set(IDC_PEQ_FREQUENCY1 + k, kFrequencies[k]);
    Set(IDC_PEQ_GAIN1 + k, 0);
    Set(IDC_PEQ_WIDTH1 + k, 1500);
  }
  Set(IDC_PEQ_OUTPUT_GAIN, 0);
  Set(IDC_PEQ_LOW_FREQUENCY, 40);
  Set(IDC_PEQ_LOW_GAIN, 0);
  Set(IDC_PEQ_HIGH_FREQUENCY, 16000);
  Set(IDC_PEQ_HIGH_GAIN, 0);
}

void ParamEqPage::OnCommand(int id, int code) {
  if (id != IDC_PEQ_RESET || code != BN_CLICKED) return;
  Reset();
  // Lowers any default above half the sample rate, which Reset does not check, before showing the
  // values.
  UpdateControls(0);
  RefreshCurve();
}
