// The compressor page: threshold, ratio, attack, release and output gain, each on a skinned
// slider, an edit box and an up-down, and the transfer curve of the threshold and ratio.
#pragma once

#include "effects/compressor/compressor_effect.h"
#include "effects/compressor/compressor_graph.h"
#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/compressor_params.h"

inline constexpr auto kCompressorPageTemplateName = JoinTemplateName(kCompressorTemplateName, u" Property Page");

class CompressorPage final : public EffectPage<ICompressorParams> {
 public:
  CompressorPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;

 private:
  // The curve follows threshold and ratio; the gain moves it too, so that it repaints.
  void UpdateCurve();
  bool MovesCurve(const ParamGroup& group) const { return &group != &attack_ && &group != &release_; }

  ParamGroup threshold_, ratio_, gain_, attack_, release_;
  CompressorGraph graph_;
};
