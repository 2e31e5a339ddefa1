// The filter page: low- or high-pass and the slope on two pairs of radio buttons, the cutoff in an
// edit box with an up-down whose step grows with the frequency, and the response graph at the
// display rate of the parameter object.
#pragma once

#include "effects/filter/filter_effect.h"
#include "effects/filter/filter_response_graph.h"
#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/filter_params.h"

inline constexpr auto kFilterPageTemplateName = JoinTemplateName(kFilterTemplateName, u" Property Page");

class FilterPage final : public EffectPage<IFilterParams> {
 public:
  FilterPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // The up-down's step at cutoff `hz`.
  static int SpinStep(int hz);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnCommand(int id, int code) override;

 private:
  int Cutoff() const;
  int SampleRate() const;
  void ShowCutoff();
  void UpdateGraph();

  FilterResponseGraph graph_;
};
