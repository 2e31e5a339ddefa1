// The noise learning page: four radio buttons for the kind of noise and three skinned sliders for
// the training sets, the noise resolution (which snaps to 12, 13 and 14) and the training
// iterations, each change written to the filter at once.
#pragma once

#include <algorithm>
#include <cmath>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/noiselearn/noise_learn_resource.h"

// The filter's template name followed by " Property Page".
inline constexpr char16_t kNoiseLearnPageTemplateName[] = {
    0x83, 0x89, 0x81, 0x5B, 0x83, 0x6A, 0x83, 0x93, 0x83, 0x4F, 0x83, 0x6D, 0x83, 0x43, 0x83, 0x59, 0x83,
    0x8A, 0x83, 0x5F, 0x83, 0x4E, 0x83, 0x56, 0x83, 0x87, 0x83, 0x93, u' ', u'P', u'r', u'o', u'p', u'e',
    u'r', u't', u'y', u' ', u'P', u'a', u'g', u'e', 0};

class NoiseLearnPage final : public EffectPage<INoiseLearnParams> {
 public:
  NoiseLearnPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // What a slider value sends.
  static int TrainingSetsOf(double v) { return std::clamp(static_cast<int>(std::trunc(v)), 5, 300); }
  static int ResolutionOf(double v) { return std::clamp(static_cast<int>(std::trunc(v)), 12, 14); }
  static int IterationsOf(double v) { return std::clamp(static_cast<int>(std::trunc(v)), 1, 20); }
  // The radio button of a noise type (1006 for any type but 2, 3 and 4), and the type of a button.
  static int ButtonOfType(int type) { return type >= 2 && type <= 4 ? IDC_NL_ORDINARY + type - 1 : IDC_NL_ORDINARY; }
  static int TypeOfButton(int id) { return id >= IDC_NL_ORDINARY && id <= IDC_NL_TONAL ? id - IDC_NL_ORDINARY + 1 : 0; }

  vs::fx::SkinSlider& TrainingSets() { return trainingSets_; }
  vs::fx::SkinSlider& Resolution() { return resolution_; }
  vs::fx::SkinSlider& Iterations() { return iterations_; }

 protected:
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  vs::fx::SkinSlider trainingSets_;
  vs::fx::SkinSlider resolution_;
  vs::fx::SkinSlider iterations_;
};
