/*
 * Shows the filter's rate, depth and quality, and writes them back through ISampleTypeParams.
 * OnConnect copies the settings into members, InitControls fills the controls from those, and
 * OnApplyChanges reads the rate and depth controls again. The slider bypasses that path and writes
 * straight to the filter. The interface reference taken by QueryParams is held until
 * ReleaseParams.
 */
#include "effects/sampletype/sample_type_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/sampletype/sample_type_resource.h"
#include "kernel/resources.h"

namespace {

// FillRateCombo uses the index here as the list index, which holds only while the list keeps the
// order of insertion.
constexpr int kRates[] = {2000, 4000, 6000, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000};

struct Depth {
  const char* text;
  int bits;
};
// The text is also the key: ApplyBits finds the depth by comparing it with the control's text, so
// each text must be unique.
constexpr Depth kDepths[] = {{"8bit", 8}, {"16bit", 16}, {"20bit", 20}, {"24bit", 24}, {"32bit (float)", 32}};

}  // namespace

SampleTypePage::SampleTypePage(IUnknown* outer, HRESULT*) : EffectPropertyPage("sample type page", outer, "", IDD_SAMPLE_TYPE_PAGE, IDS_ST_TITLE) {}

SampleTypePage::~SampleTypePage() { ReleaseParams(); }

HRESULT SampleTypePage::QueryParams(IUnknown* filter) {
  ISampleTypeParams* found = nullptr;
  if (FAILED(filter->QueryInterface(IID_ISampleTypeParams, reinterpret_cast<void**>(&found))) || !found) return E_NOINTERFACE;
  // Keeps the reference that QueryInterface added; ReleaseParams gives it back.
  params_ = found;
  return S_OK;
}

void SampleTypePage::ReleaseParams() {
  if (params_) Params()->Release();
  // Cleared so that a second call, such as the destructor's after a disconnect, releases nothing.
  params_ = nullptr;
}

HRESULT SampleTypePage::OnConnect(IUnknown* filter) {
  if (!filter) return E_POINTER;
  // The base class goes first: the reads below need params_ to be set.
  const HRESULT hr = EffectPropertyPage::OnConnect(filter);
  if (FAILED(hr)) return hr;
  Params()->GetSampleRate(&rate_);
  Params()->GetBitsPerSample(&bits_);
  Params()->GetQuality(&quality_);
  return S_OK;
}

HRESULT SampleTypePage::OnDisconnect() { return EffectPropertyPage::OnDisconnect(); }

void SampleTypePage::FillRateCombo() {
  HWND combo = GetDlgItem(m_Dlg, IDC_ST_RATE);
  int selected = -1;
  for (size_t i = 0; i < std::size(kRates); ++i) {
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(kRates[i]).c_str()));
    if (kRates[i] == rate_) selected = static_cast<int>(i);
  }
  if (selected >= 0) {
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  } else {
    // A rate outside the list, such as 37800, goes into the edit field as text.
    SetItemText(IDC_ST_RATE, std::to_string(rate_));
  }
}

void SampleTypePage::FillBitsCombo() {
  HWND combo = GetDlgItem(m_Dlg, IDC_ST_BITS);
  int selected = -1;
  for (size_t i = 0; i < std::size(kDepths); ++i) {
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDepths[i].text));
    if (kDepths[i].bits == bits_) selected = static_cast<int>(i);
  }
  // With no matching depth the index is -1, which clears the selection.
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

HRESULT SampleTypePage::InitControls() {
  FillRateCombo();
  AttachSlider(quality_slider_, IDC_ST_QUALITY, false);
  quality_slider_.tickStyle = 0;
  quality_slider_.minimum = 8;
  quality_slider_.maximum = 64;
  quality_slider_.resetValue = 8;
  quality_slider_.keyStep = 1;
  quality_slider_.SetValue(quality_);
  FillBitsCombo();
  return S_OK;
}

INT_PTR SampleTypePage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return EffectPropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
}

void SampleTypePage::OnSlider(HWND slider) {
  // Ignores other sliders, and any movement while no filter is connected.
  if (slider != quality_slider_.Window() || !Params()) return;
  quality_ = static_cast<int>(quality_slider_.GetValue());
  Params()->SetQuality(quality_);
}

void SampleTypePage::OnCommand(int id, int code) {
  // Leaving either box marks the page dirty, whether or not its value changed.
  if ((id == IDC_ST_RATE || id == IDC_ST_BITS) && code == CBN_KILLFOCUS) SetDirty();
}

HRESULT SampleTypePage::ApplyRate() {
  // Text that doesn't start with a number reads as 0 and so falls under the minimum; "48000 Hz"
  // reads as 48000.
  int rate = static_cast<int>(std::strtol(ItemText(IDC_ST_RATE, 32).c_str(), nullptr, 10));
  HRESULT hr = S_OK;
  if (rate < kMinRate || rate > kMaxRate) {
    char format[128] = {}, caption[64] = {}, text[160];
    LoadStringA(EffectModuleHandle(), IDS_ST_RATE_WARNING, format, sizeof format);
    LoadStringA(EffectModuleHandle(), IDS_ST_TITLE, caption, sizeof caption);
    std::snprintf(text, sizeof text, format, kMinRate, kMaxRate);
    MessageBox(m_Dlg, text, caption, MB_ICONWARNING);
    // The nearest limit is still stored and sent to the filter, so 1000 becomes 2000, while E_FAIL
    // reports that the entry was not taken as typed.
    rate = std::clamp(rate, kMinRate, kMaxRate);
    hr = E_FAIL;
  }
  rate_ = rate;
  Params()->SetSampleRate(rate);
  return hr;
}

void SampleTypePage::ApplyBits() {
  // Text that matches no entry leaves the depth as it was.
  const std::string text = ItemText(IDC_ST_BITS, 32);
  for (const Depth& d : kDepths) {
    if (text == d.text) {
      bits_ = d.bits;
      Params()->SetBitsPerSample(d.bits);
      return;
    }
  }
}

HRESULT SampleTypePage::OnApplyChanges() {
  if (!Params() || !m_Dlg) return E_UNEXPECTED;
  const HRESULT hr = ApplyRate();
  // Runs even when the rate was out of range, so a new depth isn't lost; the result is the rate's
  // alone.
  ApplyBits();
  return hr;
}
