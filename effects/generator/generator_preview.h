// The small picture of a generator page: a white ground mapped to logical x 0..1256 across and
// y +100 (top) to -100 (bottom), three guide lines at 100, 0 and -100, and the generator's curve
// with one point per pixel column. Each generator supplies its curve.
#pragma once

#include <functional>
#include <vector>

#include "effects/framework/page_support.h"
#include "effects/framework/skin_control.h"
#include "ui/gdi.h"

class GeneratorPreview : public vs::fx::SkinControl {
 public:
  // Draws the whole picture into `dc` for a client area of `width` x `height`.
  void Draw(HDC dc, int width, int height);
  void Repaint();
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // `ys` (logical, one per entry of the logical `xs`) from the generator's current settings.
  virtual void Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) = 0;
};

// A picture drawn from the filter's amplitude alone.
class AmplitudePreview : public GeneratorPreview {
 public:
  explicit AmplitudePreview(std::function<double()> amplitude) : amplitude_(std::move(amplitude)) {}

 protected:
  double Amplitude() const { return amplitude_ ? amplitude_() : 0; }

 private:
  std::function<double()> amplitude_;
};

