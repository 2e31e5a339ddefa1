// The reverb's two pages: the reflection type, length and output level on the first; the early
// reflection time, spread, dry level and the three-band equalizer on the second. Every slider
// writes its field as it moves, and both pages follow the parameter object's notifications.
#pragma once

#include <vector>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/reverb_params.h"
#include "effects/reverb/reverb_effect.h"

inline constexpr auto kReverbPageTemplateName = JoinTemplateName(kReverbTemplateName, u" Property Page");
inline constexpr auto kReverbAdvancedPageTemplateName = JoinTemplateName(kReverbTemplateName, u" Property Page 2");

class ReverbPage : public EffectPage<IReverbParams> {
 public:
  ReverbPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // The reflection type of a radio button (-1 for any other control).
  static int TypeOfButton(int id);

 protected:
  using Getter = HRESULT (STDMETHODCALLTYPE IReverbParams::*)(int*);
  using Setter = HRESULT (STDMETHODCALLTYPE IReverbParams::*)(int);
  struct Field {
    int id;
    double minimum, maximum, home, step;
    bool vertical;
    Getter get;
    Setter set;
  };
  // The second page: its dialog, title and sliders, handled by this page's code.
  ReverbPage(IUnknown* outer, int dialogId, int titleId, std::vector<Field> fields, bool radios);

  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  struct Slider {
    Field field;
    vs::fx::SkinSlider control;
  };
  std::vector<Slider> sliders_;
  bool radios_;
};

class ReverbAdvancedPage final : public ReverbPage {
 public:
  ReverbAdvancedPage(IUnknown* outer, HRESULT* result);
};
