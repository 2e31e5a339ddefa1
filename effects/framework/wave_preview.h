// A small picture of what a setting does to a sound: one of six waveforms scaled by a value, on a
// white ground with three guide lines. It takes over a static control of the page.
#pragma once

#include <vector>

#include "effects/framework/skin_control.h"
#include "ui/gdi.h"

namespace vs::fx {

class WavePreview : public SkinControl {
 public:
  // 0 sine, 1 square, 2 triangle, 3 one-sided noise, 4 triangle with a louder part, 5 a noisy sine
  // smoothed over `value` samples.
  BOOL SetKind(int kind);
  int Kind() const { return kind_; }
  // Takes the client rectangle of `window` and places the guide lines.
  void Layout(HWND window);
  // The noisy sine of kind 5; FALSE when the window is too narrow.
  BOOL BuildDemoWave();
  void Invalidate();
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The y offsets from the middle line, one per pixel column from the left (2n + 1 of them, the
  // last 0); empty when nothing but the ground is drawn.
  std::vector<double> Points() const;
  int Middle() const { return middle_; }
  // Draws the ground, the guide lines and the wave into `dc`.
  void Draw(HDC dc) const;

  // Written directly by the page, which then calls Invalidate.
  double value = 0;
  double maximum = 100.0;
  double minimum = 0;

  // For tests: the seed of the noise and the demo signal.
  void SetSeed(long seed) { seed_ = seed; }
  const std::vector<double>& Demo() const { return demo_; }

 private:
  void OnPaint(HWND window);
  int PointCount() const { return client_.right / 2 - 1; }

  std::vector<double> demo_;
  int kind_ = 0;
  long seed_ = 0;
  RECT client_{};
  int middle_ = 0;
};

}  // namespace vs::fx
