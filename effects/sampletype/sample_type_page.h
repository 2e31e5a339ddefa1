// The sample type page: the sample rate (a list with an edit field), the bit depth (a list) and
// the converter's quality on a skinned slider. Rate and depth take effect on Apply; the quality at
// once.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/sample_type_params.h"

class SampleTypePage final : public EffectPropertyPage {
 public:
  SampleTypePage(IUnknown* outer, HRESULT* result);
  ~SampleTypePage() override;

  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
  HRESULT InitControls() override;
  HRESULT UpdateControls(int) override { return S_OK; }

  static constexpr int kMinRate = 2000;
  static constexpr int kMaxRate = 192000;

 protected:
  HRESULT QueryParams(IUnknown* filter) override;
  void ReleaseParams() override;
  HRESULT RegisterNotify(HWND, int) override { return S_OK; }
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  ISampleTypeParams* Params() const { return static_cast<ISampleTypeParams*>(params_); }
  void FillRateCombo();
  void FillBitsCombo();
  HRESULT ApplyRate();
  void ApplyBits();

  int rate_ = 44100;
  int bits_ = 16;
  int quality_ = 8;
  vs::fx::SkinSlider quality_slider_;
};
