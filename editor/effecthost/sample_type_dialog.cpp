/*
 * Edits the sample type filter's settings on the filter's own property page and carries rate, bits
 * and quality between the settings store, the filter and the public fields. LoadPage has to
 * succeed before the dialog is shown, because OnInitDialog expects the filter, its parameters and
 * the page to exist. OnInitDialog pushes the values into the filter and then shows the page; OnOK
 * goes the other way, applying the page, reading the filter back and storing the result.
 */
#include "editor/effecthost/sample_type_dialog.h"

#include "com/task_memory.h"
#include "common/registry/settings_store.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/kit/program_dll.h"
#include "ui/window_functions.h"

namespace {

constexpr char kSection[] = "Settings";

}  // namespace

BEGIN_MESSAGE_MAP(SampleTypeDialog, SkinnedEffectDialog)
ON_BN_CLICKED(kHelp, OnHelp)
END_MESSAGE_MAP()

SampleTypeDialog::SampleTypeDialog(CWnd* parent) : SkinnedEffectDialog(kTemplate, parent) {}

SampleTypeDialog::~SampleTypeDialog() = default;

HRESULT SampleTypeDialog::LoadPage() {
  HRESULT result = CreateProgramDllObject("VsFxSampleType.dll", CLSID_SampleTypeFilter, IID_IBaseFilter,
                                          filter_.ReleaseAndGetVoidAddressOf(), &module_);
  if (result < 0) return result;
  result = filter_->QueryInterface(IID_ISampleTypeParams, parameters_.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  // The pointer itself is not used afterwards; the query makes a filter without property pages
  // fail here with its own code.
  vs::com::ComPtr<ISpecifyPropertyPages> specify;
  result = filter_->QueryInterface(IID_ISpecifyPropertyPages, specify.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  result = pages_.LoadPages(filter_.Get(), module_, nullptr, true);
  // Loading can succeed and still yield no page, which counts as a failure so that no empty dialog
  // comes up.
  if (result >= 0 && pages_.Count() == 0) result = E_NOINTERFACE;
  return result;
}

BOOL SampleTypeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  IPropertyPage* page = pages_.Page(0);
  SIZE size{0, 0};
  if (page) {
    PROPPAGEINFO info{};
    info.cb = sizeof(info);
    if (page->GetPageInfo(&info) >= 0) {
      size = info.size;
      // GetPageInfo hands its strings over to the caller; CoTaskMemFree accepts the null ones.
      CoTaskMemFree(info.pszTitle);
      CoTaskMemFree(info.pszDocString);
      CoTaskMemFree(info.pszHelpFile);
    }
  }
  // One missing value replaces both: a rate of 48000 with bits 0 becomes the stored pair, or 44100
  // and 16 when nothing is stored.
  if (bits == 0 || rate == 0) {
    rate = ReadSettingInt(kSection, "LastSamplesPerSec", 44100);
    bits = static_cast<int16_t>(ReadSettingInt(kSection, "LastBitsPerSample", 16));
  }
  quality = ReadSettingInt(kSection, "LastCalcPrecision", 8);
  if (parameters_) {
    parameters_->SetQuality(quality);
    parameters_->SetSampleRate(rate);
    parameters_->SetBitsPerSample(bits);
  }
  if (page) {
    // The page shows the values just set.
    pages_.Rebind(filter_.Get());
    pages_.Show(0, m_hWnd, RECT{10, 10, 10 + size.cx, 10 + size.cy});
  }
  skin_.Attach(this, true);
  return TRUE;
}

void SampleTypeDialog::OnOK() {
  ::SetFocus(GetDlgItemHwnd(IDOK));
  IPropertyPage* page = pages_.Page(0);
  // A page that refuses Apply keeps the dialog open, with the fields and the stored settings
  // unchanged.
  if (!page || page->Apply() < 0 || !parameters_) return;
  int value = 0;
  parameters_->GetSampleRate(&value);
  rate = value;
  parameters_->GetBitsPerSample(&value);
  bits = static_cast<int16_t>(value);
  parameters_->GetQuality(&value);
  quality = value;
  WriteSettingInt(kSection, "LastSamplesPerSec", rate);
  WriteSettingInt(kSection, "LastBitsPerSample", bits);
  WriteSettingInt(kSection, "LastCalcPrecision", quality);
  EndDialog(IDOK);
}

void SampleTypeDialog::OnHelp() { EffectServices().OpenHelpTopic(kHelpTopic); }
