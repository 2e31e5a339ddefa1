// The property page every effect plug-in carries: a COM page over the layer's base page that binds
// to the filter's parameter interface, reports its help topic, skins its dialog (the background
// brush, owner-drawn buttons, the page bitmap the sliders copy) and edits parameters through
// groups of slider, edit box and spin control, every change written to the filter at once.
#pragma once

#include <string>
#include <vector>

#include "effects/framework/effect_module.h"
#include "effects/framework/skin_slider.h"
#include "ui/controls.h"
#include "ui/help.h"
#include "ui/property_page.h"

// The id under which a page's dialog hears of the parameter object's changes.
inline constexpr int kPageNotifyId = 32700;

// One slider-driven parameter: a skinned slider over a static, an edit box with its text format,
// a spin control used as two buttons, and an optional text showing a derived value.
struct ParamGroup {
  int sliderId = 0;
  int editId = 0;
  int spinId = 0;
  int derivedId = 0;  // 0: none
  double minimum = 0, maximum = 0;
  double scale = 1;  // slider units per parameter unit (1 or 10)
  double resetValue = 0, keyStep = 0;  // slider units
  double spinStep = 1;  // parameter units
  const char* format = "%d";
  bool integer = true;
  // An integer field whose text is read as a real number and truncated (so "1e3" is 1000).
  bool realText = false;
  bool vertical = false;
  std::function<double()> get;
  std::function<HRESULT(double)> set;
  // The derived text of a value, when there is one.
  std::function<std::string(double)> derived;
  vs::fx::SkinSlider slider;
};

class EffectPropertyPage : public CBasePropertyPage, private EffectModuleObject {
 public:
  // `helpTopic` is what GetPageInfo reports as the help file (a topic number such as "400").
  EffectPropertyPage(const char* name, IUnknown* outer, const char* helpTopic, int dialogId = 101, int titleId = 1);
  ~EffectPropertyPage() override;

  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT OnDisconnect() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Each effect's page: attach its controls, then fill them from the parameters.
  virtual HRESULT InitControls();
  virtual HRESULT UpdateControls(int reason);

  bool Connected() const { return params_ != nullptr; }
  // Enter in an edit box: its commit, while connected.
  void CommitEdit(int editId) {
    if (Connected()) OnEditCommit(editId);
  }
  HWND Dialog() const { return m_Dlg; }

 protected:
  // The effect's parameter interface: queried on connection, released on disconnection.
  virtual HRESULT QueryParams(IUnknown* filter) = 0;
  virtual void ReleaseParams() = 0;
  virtual HRESULT RegisterNotify(HWND window, int id) = 0;

  // The control handlers of stage 2; by default they run the groups' operations.
  virtual void OnEditCommit(int editId);
  virtual void OnSpin(int spinId, int delta);
  virtual void OnSlider(HWND slider);
  virtual void OnCommand(int id, int code) {}

  // Attaches the slider of `group` to its static and places it over the static's rectangle.
  void AttachSlider(vs::fx::SkinSlider& slider, int staticId, bool vertical);
  // Any skinned control over a static, moved onto the static's rectangle so that it lays itself out.
  void AttachControl(vs::fx::SkinControl& control, int staticId);
  // Enter in `editId` commits the edit instead of pressing the host's default button.
  void InstallEnterCommit(int editId);

  // The slider's value truncated to a whole number within low .. high, written back to the slider.
  static int WholeSliderValue(vs::fx::SkinSlider& slider, int low, int high);
  // A horizontal slider over `staticId` with its range, reset value and arrow-key step.
  void SetUpSlider(vs::fx::SkinSlider& slider, int staticId, double minimum, double maximum, double reset, double step,
                   bool vertical = false);

  // Group operations.
  void Commit(ParamGroup& group);
  void Step(ParamGroup& group, bool up);
  void SliderChanged(ParamGroup& group);
  void ShowGroup(ParamGroup& group, double value);

  std::string ItemText(int id, int limit) const;
  void SetItemText(int id, const std::string& text);

  std::vector<ParamGroup*> groups_;
  void* params_ = nullptr;

 private:
  INT_PTR SkinStage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool* answered);
  INT_PTR PageStage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void RemoveEnterCommits();

  std::string helpTopic_;
  std::vector<HWND> enterEdits_;
};

// A page on `Base` (EffectPropertyPage or a page built on it) bound to the parameter interface
// `Interface`.
template <typename Interface, typename Base = EffectPropertyPage>
class EffectPageOf : public Base {
 public:
  using Base::Base;
  ~EffectPageOf() override { ReleaseParams(); }

 protected:
  Interface* Params() const { return static_cast<Interface*>(this->params_); }
  HRESULT QueryParams(IUnknown* filter) override {
    Interface* found = nullptr;
    const HRESULT hr = filter->QueryInterface(vs::com::IidOf<Interface>(), reinterpret_cast<void**>(&found));
    if (FAILED(hr) || !found) return E_NOINTERFACE;
    this->params_ = found;
    return S_OK;
  }
  void ReleaseParams() override {
    if (this->params_) Params()->Release();
    this->params_ = nullptr;
  }
};

// The page of an effect whose parameter interface is `Interface`.
template <typename Interface>
class EffectPage : public EffectPageOf<Interface> {
 public:
  using EffectPageOf<Interface>::EffectPageOf;

 protected:
  using EffectPageOf<Interface>::Params;
  HRESULT RegisterNotify(HWND window, int id) override { return Params() ? Params()->RegisterNotify(window, id) : E_UNEXPECTED; }
};
