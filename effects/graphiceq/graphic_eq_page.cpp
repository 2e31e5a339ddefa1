/*
 * Connects two dialogs to one parameter object: each column is a slider and an edit box over a
 * getter and setter pair from kFields, with the master as the last column. A typed text goes
 * through Parse to the filter, and the slider then follows what the filter stored; a dragged
 * slider goes to the filter and the edit box. Gains stay in tenths of a dB and only the texts are
 * in dB. ModeHook sets the filter's mode from the page's variant, so it runs on connecting, on
 * setting up the controls and after each typed value.
 */
#include "effects/graphiceq/graphic_eq_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/graphiceq/graphic_eq_resource.h"

namespace {

using Getter = HRESULT (IGraphicEqParams::*)(int*);
using Setter = HRESULT (IGraphicEqParams::*)(int);

#define VS_GEQ(k) {&IGraphicEqParams::GetBandGain##k, &IGraphicEqParams::SetBandGain##k}
// Indexed by column, so the order must match the control ids: entry c belongs to IDC_GEQ_EDIT0 + c
// and IDC_GEQ_SLIDER0 + c.
const struct {
  Getter get;
  Setter set;
} kFields[GraphicEqPage::kColumns] = {
    VS_GEQ(0),  VS_GEQ(1),  VS_GEQ(2),  VS_GEQ(3),  VS_GEQ(4),  VS_GEQ(5),  VS_GEQ(6),
    VS_GEQ(7),  VS_GEQ(8),  VS_GEQ(9),  VS_GEQ(10), VS_GEQ(11), VS_GEQ(12), VS_GEQ(13),
    VS_GEQ(14), VS_GEQ(15), VS_GEQ(16), VS_GEQ(17), VS_GEQ(18), VS_GEQ(19),
    {&IGraphicEqParams::GetMasterGain, &IGraphicEqParams::SetMasterGain},
};
#undef VS_GEQ

}  // namespace

GraphicEqPage::GraphicEqPage(IUnknown* outer, HRESULT*, int variant)
    : EffectPage("graphic eq page", outer, "409", IDD_GRAPHIC_EQ_IIR + variant, 1 + variant), variant_(variant) {}

GraphicEqPage::Entry GraphicEqPage::Parse(const std::string& text) {
  // The limit is applied in dB before rounding to tenths: "25" gives 200 and "20.0", "-3.14" gives
  // -31 and "-3.1".
  const double dB = std::clamp(std::strtod(text.substr(0, 256).c_str(), nullptr), -60.0, 20.0);
  return {static_cast<int32_t>(std::lround(dB * 10)), TextOf(static_cast<int>(std::lround(dB * 10)))};
}

std::string GraphicEqPage::TextOf(int tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", tenths * 0.1);
  return text;
}

int GraphicEqPage::EnabledBands(int rate) {
  // The count stops at the first centre not below this half, which relies on the centres
  // ascending. At 44100 the half is 22050.
  const int half = rate / 2;
  int n = 0;
  while (n < kGraphicEqBands && half > kGraphicEqCentres[n]) ++n;
  return n;
}

HRESULT GraphicEqPage::Get(int column, int* tenths) const {
  if (!Params() || column < 0 || column >= kColumns) return E_INVALIDARG;
  return (Params()->*(kFields[column].get))(tenths);
}

HRESULT GraphicEqPage::Set(int column, int tenths) const {
  if (!Params() || column < 0 || column >= kColumns) return E_INVALIDARG;
  return (Params()->*(kFields[column].set))(tenths);
}

void GraphicEqPage::ModeHook() const {
  if (Params()) Params()->SetFirMode(variant_ == 1 ? 1 : 0);
}

void GraphicEqPage::Show(int column, int tenths) {
  SetItemText(IDC_GEQ_EDIT0 + column, TextOf(tenths));
  // Skips a slider that has no window yet; the edit text is set either way.
  if (sliders_[column].Window()) {
    sliders_[column].SetValue(tenths);
    sliders_[column].Invalidate();
  }
}

void GraphicEqPage::ShowAll() {
  if (!m_Dlg) return;
  for (int c = 0; c < kColumns; ++c) {
    int tenths = 0;
    if (SUCCEEDED(Get(c, &tenths))) Show(c, tenths);
  }
}

HRESULT GraphicEqPage::OnConnect(IUnknown* filter) {
  const HRESULT hr = EffectPage::OnConnect(filter);
  // With no dialog yet the mode is left alone here, and InitControls sets it once the controls
  // exist.
  if (SUCCEEDED(hr) && m_Dlg) ModeHook();
  return hr;
}

HRESULT GraphicEqPage::InitControls() {
  if (!m_Dlg) return S_OK;
  for (int c = 0; c < kColumns; ++c) {
    AttachSlider(sliders_[c], IDC_GEQ_SLIDER0 + c, true);
    sliders_[c].minimum = kGraphicEqMinGain;
    sliders_[c].maximum = kGraphicEqMaxGain;
    sliders_[c].resetValue = 0;
    sliders_[c].keyStep = 1;
    InstallEnterCommit(IDC_GEQ_EDIT0 + c);
  }
  ShowAll();
  ModeHook();
  // Stands when no filter is connected, so the page then enables bands as for 44100.
  int rate = 44100;
  if (Params()) Params()->GetSampleRate(&rate);
  const int enabled = EnabledBands(rate);
  // Stops before the master column, which stays usable at any rate.
  for (int c = 0; c < kGraphicEqBands; ++c) {
    EnableWindow(GetDlgItem(m_Dlg, IDC_GEQ_EDIT0 + c), c < enabled);
    EnableWindow(GetDlgItem(m_Dlg, IDC_GEQ_SLIDER0 + c), c < enabled);
  }
  return S_OK;
}

HRESULT GraphicEqPage::UpdateControls(int) {
  ShowAll();
  return S_OK;
}

void GraphicEqPage::OnEditCommit(int editId) {
  const int column = editId - IDC_GEQ_EDIT0;
  if (column < 0 || column >= kColumns || !m_Dlg) return;
  const Entry e = Parse(ItemText(editId, 256));
  Set(column, e.tenths);
  SetItemText(editId, e.text);
  ModeHook();
  int stored = e.tenths;
  // Reads back what the filter holds, so the slider shows the stored gain; if the read fails, the
  // typed value stands.
  Get(column, &stored);
  if (sliders_[column].Window()) {
    sliders_[column].SetValue(stored);
    sliders_[column].Invalidate();
  }
}

void GraphicEqPage::OnSlider(HWND slider) {
  for (int c = 0; c < kColumns; ++c) {
    if (sliders_[c].Window() != slider) continue;
    const int tenths = static_cast<int>(std::lround(sliders_[c].GetValue()));
    SetItemText(IDC_GEQ_EDIT0 + c, TextOf(tenths));
    Set(c, tenths);
  }
}

void GraphicEqPage::OnCommand(int id, int code) {
  if (id != IDC_GEQ_RESET || code != BN_CLICKED || !Params()) return;
  // ResetParams also puts the mode back to IIR, so the mode is read before it and restored after
  // it. Without that, Reset on the FIR page would leave the filter in IIR mode.
  int mode = 0;
  Params()->GetFirMode(&mode);
  Params()->ResetParams();
  Params()->SetFirMode(mode);
  ShowAll();
}
