// The lo-fi page: the amount on a skinned slider, the type as three radio buttons and the bit
// reduction as a check box. Each control refreshes only what it shows; the parameter object's
// notifications refresh everything.
#pragma once

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/lofi_params.h"

class LoFiPage final : public EffectPage<ILoFiParams> {
 public:
  LoFiPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  // 0 or 32700: everything; a control's id: what that control shows.
  HRESULT UpdateControls(int id) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  int Get(HRESULT (STDMETHODCALLTYPE ILoFiParams::*getter)(int*)) const;
  void ShowType();

  vs::fx::SkinSlider slider_;
};
