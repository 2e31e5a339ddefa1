// The graphic equalizer's pages, one for each mode: a vertical skinned slider and an edit box for
// every band and for the master, and Reset. The page in use decides the filter's mode.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/graphic_eq_params.h"

class GraphicEqPage : public EffectPage<IGraphicEqParams> {
 public:
  static constexpr int kColumns = kGraphicEqBands + 1;  // the bands, then the master

  // `variant` 0: the IIR page (dialog 101, title 1); 1: the FIR page (dialog 102, title 2).
  GraphicEqPage(IUnknown* outer, HRESULT* result, int variant);

  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // A typed text: the value stored (tenths of a dB) and the text then shown. Text that is no
  // number reads as 0; the value is limited to -60 .. +20 dB.
  struct Entry {
    int32_t tenths;
    std::string text;
  };
  static Entry Parse(const std::string& text);
  static std::string TextOf(int tenths);
  // How many bands stay enabled at a page sample rate: those whose centre lies below half of it.
  static int EnabledBands(int rate);

  const vs::fx::SkinSlider& Slider(int column) const { return sliders_[column]; }

 protected:
  void OnEditCommit(int editId) override;
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  HRESULT Get(int column, int* tenths) const;
  HRESULT Set(int column, int tenths) const;
  void Show(int column, int tenths);
  void ShowAll();
  // The page's mode: the IIR page sets IIR, the FIR page FIR, with no step through the other.
  void ModeHook() const;

  int variant_;
  vs::fx::SkinSlider sliders_[kColumns];
};

template <int Variant>
class GraphicEqPageOf final : public GraphicEqPage {
 public:
  GraphicEqPageOf(IUnknown* outer, HRESULT* result) : GraphicEqPage(outer, result, Variant) {}
};
