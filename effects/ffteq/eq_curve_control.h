// The FFT equalizer's curve editor: the spectrum the filter's analyzer measured for one channel,
// over which the user draws a target level with the mouse. For every bin the target minus the
// measured level is its gain; the page hands the gains to the filter's curve around every run.
#pragma once

#include <string>
#include <vector>

#include "effects/framework/skin_control.h"
#include "effects/interfaces/fft_eq_params.h"
#include "ui/gdi.h"

// Frequency and level on the plot rectangle.
struct EqCurveAxis {
  RECT plot{};
  double rate = 44100;
  int n = 128;
  bool linear = true;
  int levelMin = -130, levelMax = 0;

  double FMin() const { return linear ? 0.0 : rate / n; }
  double FMax() const { return rate / 2; }
  int X(double f) const;
  int Y(double level) const;
  double Level(int y) const;
};

class EqCurveControl : public vs::fx::SkinControl {
 public:
  // The lowest level a bin is drawn at: a bin with no power has no finite level.
  static constexpr double kLevelFloor = -299.0;

  void SetParams(IFftEqParams* params) { params_ = params; }
  void SetLabels(HWND hz, HWND measured, HWND target);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The axis and the bin points for a client rectangle and a system font's cell, from the
  // parameters and the analyzer; a new number of bins drops the drawing.
  void Rebuild(const RECT& client, int charWidth, int lineHeight);
  // As Rebuild without a window: the axis and the points given.
  void SetGeometry(const EqCurveAxis& axis, std::vector<POINT> points);

  // Sets the bins from the last point to `to` (both inside the plot); whether a bin changed.
  bool Sweep(POINT from, POINT to);
  // A stroke of the mouse: the sweep, and the edited flag when it changed a bin.
  bool Stroke(POINT from, POINT to) {
    if (!Sweep(from, to)) return false;
    edited_ = true;
    return true;
  }
  bool Inside(POINT p) const;
  // The bin under column x: the first whose x reaches it while its predecessor's does not; -1.
  int BinAt(int x) const;
  // The texts of the three labels for a bin.
  struct Labels {
    std::string hz, measured, target;
  };
  Labels LabelsOf(int bin) const;
  // The host's codes around its runs: 0 cancelled, 1 OK or New Window starts, 2 preview starts,
  // 3 preview ended, 4 the run failed. Unknown codes change nothing.
  void ButtonDown(int code);
  // A double click: the filter's whole curve cleared, and inside the plot the drawing too.
  void DoubleClick(POINT p);

  void Paint(HDC dc, const RECT& client);

  const EqCurveAxis& Axis() const { return axis_; }
  const std::vector<POINT>& Points() const { return points_; }
  const std::vector<double>& Gains() const { return gains_; }
  const std::vector<double>& Targets() const { return targets_; }
  bool Locked() const { return locked_; }
  bool Edited() const { return edited_; }

 private:
  void OnMouseMove(WPARAM keys, POINT p);
  void OnLeftDown(POINT p);
  void OnLeftUp(POINT p);
  void ShowLabels(POINT p);
  void OnPaint(HWND window);
  void DrawGrid(HDC dc, const RECT& client, int cw, int lh);
  double* Curve() const;

  IFftEqParams* params_ = nullptr;
  HWND labels_[3] = {};
  EqCurveAxis axis_;
  std::vector<POINT> points_;  // index = bin; x < 1: no position
  std::vector<double> targets_, gains_;
  std::vector<double> lockCopy_;
  bool locked_ = false;
  bool edited_ = false;
  POINT last_{};
};
