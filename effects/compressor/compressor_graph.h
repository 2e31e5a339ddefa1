// The compressor's static transfer curve: input level across, output level up, both -60 .. 0 dB,
// the curve of the current threshold and ratio over a dotted unity line. It takes over a static
// of the page and only displays; the output gain is not shown.
#pragma once

#include "effects/framework/skin_graph.h"

class CompressorGraph final : public vs::fx::SkinGraph {
 public:
  // Copies of the parameters; they change only when the page updates the curve.
  double threshold = 0;  // dB
  double ratio = 1;

  // Client rectangle and plot (the client inset by 40, 10, 10 and 20 pixels).
  void SetClient(const RECT& client);
  const RECT& Plot() const { return plot_; }
  // The knee and the curve's right end, in pixels.
  POINT Knee() const;
  POINT End() const;
  void Draw(HDC dc);

 protected:
  void OnPaint(HWND window) override;

 private:
  double ScaleX() const { return (plot_.right - plot_.left) / 60.0; }
  double ScaleY() const { return (plot_.bottom - plot_.top - 1) / 60.0; }

  RECT client_{};
  RECT plot_{};
};
