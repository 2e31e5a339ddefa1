// The FFT equalizer's page: the curve editor over the measured spectrum and the three labels
// under it. The host's dialog around it sends "WM_FFTEQ_BUTTONDOWN" around each run and a double
// click for Reset; the page leaves the nine settings as it found them.
#pragma once

#include "effects/ffteq/eq_curve_control.h"
#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/fft_eq_params.h"

// The registered message the host sends to its dialog's children; lParam is the code.
UINT FftEqButtonDownMessage();

class FftEqPage : public EffectPage<IFftEqParams> {
 public:
  FftEqPage(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT OnDisconnect() override;
  HRESULT InitControls() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  EqCurveControl& Curve() { return curve_; }

  // The rectangles of the curve, the frame and the three labels for a page grown by (dx, dy)
  // from the one recorded, in that order.
  struct Layout {
    RECT curve, frame, labels[3];
  };
  static Layout Relayout(const Layout& recorded, int dx, int dy);

 private:
  void RecordLayout();
  void ApplyLayout();

  FftEqSettings saved_{};
  EqCurveControl curve_;
  HBRUSH face_ = nullptr;
  Layout recorded_{};
  RECT recordedClient_{};
  bool layoutRecorded_ = false;
};
