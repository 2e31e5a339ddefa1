// The parametric equalizer's page, registered once per band count (3, 5, 7, 9): every value as
// text with up-down arrows, each band's Q beside its width, and the response drawn above. The page
// that fills its controls makes the filter process its own number of bands.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/param_eq_params.h"
#include "effects/parameq/eq_response_view.h"

class ParamEqPage : public EffectPage<IParametricEqParams> {
 public:
  // `index` 0 .. 3: 3, 5, 7 or 9 bands, dialog 101 + index, title string 1 + index.
  ParamEqPage(IUnknown* outer, HRESULT* result, int index);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  int BandCount() const { return 3 + 2 * index_; }
  const EqResponseView& View() const { return view_; }

  // What an edit box holds, by its id.
  enum Kind { kNone, kFrequency, kGain, kWidth };
  static Kind KindOf(int editId);
  // A typed text made a stored value (Hz, tenths of a dB or thousandths of an octave) and the text
  // the box then shows; text that is no number reads as 0 before the limits.
  struct Entry {
    int32_t stored;
    std::string text;
  };
  static Entry Parse(Kind kind, const std::string& text, int pageRate);
  // The arrows' steps on stored values.
  static int StepFrequency(int hz, bool up, int pageRate);
  static int StepGain(int tenths, bool up);
  static int StepWidth(int thousandths, bool up);
  static std::string QText(int thousandths);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnCommand(int id, int code) override;

 private:
  int PageRate() const;
  HRESULT Get(int editId, int* value) const;
  HRESULT Set(int editId, int value) const;
  std::string TextOf(int editId, int value) const;
  void RefreshEdit(int editId);
  void RefreshCurve();
  void ClampFrequencies();
  void Reset();

  int index_;
  EqResponseView view_;
};

template <int Index>
class ParamEqPageOf final : public ParamEqPage {
 public:
  ParamEqPageOf(IUnknown* outer, HRESULT* result) : ParamEqPage(outer, result, Index) {}
};
