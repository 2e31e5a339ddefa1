// The delay page: a chart of the dry level and the taps, each tap the next term of a geometric
// series from the first tap's level; edit boxes for the dry level and the first tap ride beside
// their bars, and two more hold the tap count and the interval.
#pragma once

#include <array>

#include "effects/delay/delay_effect.h"
#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/delay_params.h"

inline constexpr auto kDelayPageTemplateName = JoinTemplateName(kDelayTemplateName, u" Property Page");

class DelayPage final : public EffectPage<IDelayParams> {
 public:
  DelayPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The five tap levels of the series from `first` (percent): 100, first, first^2 / 100, ...
  static std::array<double, kDelayMaxTaps> TapSeries(double first);
  // The taps of `count` that the series keeps at 0.1 % or more: the count stops before the first
  // level below it.
  static int TapsKept(const std::array<double, kDelayMaxTaps>& series, int count);

 protected:
  void OnEditCommit(int editId) override;
  void OnCommand(int id, int code) override;

 private:
  // Writes the series from the first tap's level, cutting the tap count where it fades out.
  void StoreTapSeries();
  void ShowDry();
  void ShowLevel();
  void ShowTaps();
  void ShowInterval();
  void PlaceEdits();
  void Repaint();
  void PaintChart(HDC dc);
  float Dry() const;
  float Level() const;
  UINT Taps() const;

  RECT chart_{};
  int editHeight_ = 0;
};
