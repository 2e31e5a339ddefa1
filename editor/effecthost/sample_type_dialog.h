// "Sample Type": the rate, bit depth and resampling quality a document is converted to, edited on
// the sample type filter's own page inside a small skinned dialog. The caller pre-sets the
// document's rate and bits (0: take the last confirmed ones) and reads all three after OK; the
// last confirmed values are kept in the settings.
#pragma once

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/skinned_effect_dialog.h"
#include "effects/interfaces/sample_type_params.h"

class SampleTypeDialog : public SkinnedEffectDialog {
 public:
  static constexpr UINT kTemplate = 120;
  static constexpr UINT kHelp = 9;
  static constexpr DWORD kHelpTopic = 428;

  explicit SampleTypeDialog(CWnd* parent = nullptr);
  ~SampleTypeDialog() override;

  // Makes the filter and its first page; each failure is returned and the dialog is not shown.
  HRESULT LoadPage();

  int32_t quality = 0;
  int16_t bits = 0;
  int32_t rate = 0;

  ISampleTypeParams* Parameters() const { return parameters_.Get(); }
  IPropertyPage* Page() const { return pages_.Page(0); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  vs::com::ComPtr<IBaseFilter> filter_;
  vs::com::ComPtr<ISampleTypeParams> parameters_;
  HMODULE module_ = nullptr;
};
