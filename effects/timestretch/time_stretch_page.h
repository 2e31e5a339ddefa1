// The time stretch page: the stretch set by ratio (a slider in octaves, -1 .. +1) or by the new
// length of the selection (a slider in seconds, half to twice the length), the gain adjustment,
// and the attack settings with their envelope picture, every change written to the filter at once.
#pragma once

#include <cmath>
#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/framework/skin_graph.h"
#include "effects/interfaces/time_stretch_params.h"
#include "effects/timestretch/time_stretch_effect.h"

class TimeStretchPage final : public EffectPage<ITimeStretchParams> {
 public:
  TimeStretchPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The stretch slider's position of a ratio in ratio mode.
  static double SliderOfRatio(double ratio) { return 100.0 * std::log2(ratio); }
  // A typed ratio, clamped to 0.5 .. 2 and kept to four places.
  static double RatioOfText(const std::string& text);
  // Typed seconds, clamped to half .. twice `d` and kept to two places.
  static double SecondsOfText(const std::string& text, double d);
  static int ThresholdOf(double value);
  static int TimeOf(double value);
  // The text of edit `id` for `value` (a ratio for the stretch edit).
  static std::string EditText(int id, double value, bool ratioMode, double d);
  // The summary beside the mode buttons.
  static std::string Summary(bool ratioMode, bool durationAvailable, double d, double ratio);

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnSlider(HWND slider) override;
  void OnCommand(int id, int code) override;

 private:
  // The picture under the attack settings, drawn over its frame.
  class Envelope final : public vs::fx::SkinGraph {
   protected:
    void OnPaint(HWND window) override;
  };

  double Duration() const;
  bool RatioMode() const;
  void SetEditValue(int id, double value);
  void EnterRatioMode();
  void EnterDurationMode();
  void ShowSummary();
  void EnableAttackControls(bool enable);

  double ratio_ = 1.0;
  vs::fx::SkinSlider stretch_, gain_, threshold_;
  Envelope envelope_;
};
