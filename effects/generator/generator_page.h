// What the tone, FM tone and noise pages share over the effect page: the amplitude as a vertical
// slider, an edit box and an up-down; frequency edits clamped to 0.1 .. half the sample rate with
// up-downs whose step grows with the frequency; and the applied values: changes reach the filter at
// once, Apply keeps them, and closing without Apply restores those of the last Apply or connection.
#pragma once

#include <functional>

#include "effects/framework/effect_property_page.h"

class GeneratorPage : public EffectPropertyPage {
 public:
  // `helpContext` is what GetPageInfo reports beside the help topic.
  GeneratorPage(const char* name, IUnknown* outer, const char* helpTopic, DWORD helpContext);

  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;

  // The step of a frequency up-down at `hz`: 1 below 40, then 10, 20, 50, 200 and 500 from 40,
  // 100, 1000, 4000 and 10000.
  static double FrequencyStep(double hz);

 protected:
  // The page's applied values: taken from the filter, and written back to it.
  virtual void TakeApplied() = 0;
  virtual void RestoreApplied() = 0;
  virtual int SampleRate() = 0;
  HRESULT RegisterNotify(HWND, int) override { return S_OK; }

  // Sets up `group` as the amplitude: slider units of a tenth of a percent, 0..100 %.
  static void MakeAmplitude(ParamGroup& group, int sliderId, int editId, int spinId);
  // Sets up `group` as a frequency edit with its up-down (no slider).
  static void MakeFrequency(ParamGroup& group, int editId, int spinId);
  // A frequency edit committed: clamped to 0.1 .. half the current rate.
  void CommitFrequency(ParamGroup& group);
  // A frequency up-down pressed: the step of the current value, clamped the same way.
  void StepFrequency(ParamGroup& group, bool up);
  void MarkDirty() { SetDirty(); }

 private:
  double HalfRate(const ParamGroup& group);

  DWORD helpContext_;
};

// A generator page over the parameter interface `Interface`.
template <typename Interface>
class GeneratorPageOf : public EffectPageOf<Interface, GeneratorPage> {
 public:
  using EffectPageOf<Interface, GeneratorPage>::EffectPageOf;

 protected:
  using EffectPageOf<Interface, GeneratorPage>::Params;
  int SampleRate() override {
    int rate = 0;
    if (Params()) Params()->GetSampleRate(&rate);
    return rate;
  }
  // A getter and a setter of a double parameter as a group's functions.
  std::function<double()> Getter(HRESULT (STDMETHODCALLTYPE Interface::*get)(double*)) {
    return [this, get] {
      double v = 0;
      if (Params()) (Params()->*get)(&v);
      return v;
    };
  }
  std::function<HRESULT(double)> Setter(HRESULT (STDMETHODCALLTYPE Interface::*set)(double)) {
    return [this, set](double v) { return Params() ? (Params()->*set)(v) : E_UNEXPECTED; };
  }
};
