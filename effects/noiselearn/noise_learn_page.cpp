/*
 * Connects three sliders and four radio buttons to the filter's noise learning parameters.
 * InitControls attaches the sliders and sets their ranges, UpdateControls copies the filter's
 * values to the controls, and OnSlider and OnCommand send a change back through the clamping
 * conversions of the header. The page keeps no parameter values of its own apart from where the
 * controls stand.
 */
#include "effects/noiselearn/noise_learn_page.h"

#include "effects/noiselearn/noise_learn_resource.h"

NoiseLearnPage::NoiseLearnPage(IUnknown* outer, HRESULT*) : EffectPage("noise learning page", outer, "VsNR_U.HLP") {}

HRESULT NoiseLearnPage::InitControls() {
  const struct {
    vs::fx::SkinSlider* slider;
    int id;
    double minimum, maximum;
  } sliders[] = {{&trainingSets_, IDC_NL_TRAINING_SETS, 5, 300}, {&resolution_, IDC_NL_RESOLUTION, 12, 14}, {&iterations_, IDC_NL_ITERATIONS, 1, 20}};
  for (const auto& s : sliders) {
    s.slider->Detach();
    AttachSlider(*s.slider, s.id, false);
    // The resolution's three values are its ticks, and the thumb snaps to them.
    if (s.slider == &resolution_) {
      resolution_.SetStyle(vs::fx::kSliderEndMarks | vs::fx::kSliderTicks);
      resolution_.SetTickCount(3);
    }
    s.slider->minimum = s.minimum;
    s.slider->maximum = s.maximum;
    s.slider->resetValue = s.minimum;
    s.slider->keyStep = 1.0;
  }
  return S_OK;
}

HRESULT NoiseLearnPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  // The lowest value of each range and the first type are what the controls show if a getter
  // leaves its argument untouched.
  int sets = 5, resolution = 12, iterations = 1, type = 1;
  Params()->GetTrainingSets(&sets);
  Params()->GetNoiseResolution(&resolution);
  Params()->GetTrainingIterations(&iterations);
  Params()->GetNoiseType(&type);
  for (auto [slider, value] : {std::pair{&trainingSets_, sets}, {&resolution_, resolution}, {&iterations_, iterations}}) {
    slider->SetValue(value);
    slider->Invalidate();
  }
  // Every button from the first id to the last is cleared except the one named, so the four ids
  // must stay consecutive; type 3 checks 1008.
  CheckRadioButton(m_Dlg, IDC_NL_ORDINARY, IDC_NL_TONAL, ButtonOfType(type));
  return S_OK;
}

void NoiseLearnPage::OnSlider(HWND slider) {
  if (slider == trainingSets_.Window()) Params()->SetTrainingSets(TrainingSetsOf(trainingSets_.GetValue()));
  if (slider == resolution_.Window()) Params()->SetNoiseResolution(ResolutionOf(resolution_.GetValue()));
  if (slider == iterations_.Window()) Params()->SetTrainingIterations(IterationsOf(iterations_.GetValue()));
}

void NoiseLearnPage::OnCommand(int id, int code) {
  const int type = TypeOfButton(id);
  // An id outside the four buttons gives type 0 and is ignored.
  if (code != BN_CLICKED || type == 0) return;
  Params()->SetNoiseType(type);
  CheckRadioButton(m_Dlg, IDC_NL_ORDINARY, IDC_NL_TONAL, id);
}
