// The filter's magnitude response: a white plot with a logarithmic frequency axis from 10 Hz to
// half the display rate and a level axis of -9 .. 0 dB, the stop band leaving it at the bottom.
// It takes over a static of the page and only displays.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "effects/framework/skin_graph.h"

class FilterResponseGraph final : public vs::fx::SkinGraph {
 public:
  static constexpr int kColumns = 1024;

  // Copies of the parameters, written by the page before it invalidates the graph.
  int type = 0;   // 0 low-pass, 1 high-pass
  int slope = 0;  // 0 first order, 1 second order
  double cutoff = 1000;
  double sampleRate = 44100;

  // Client rectangle and plot (the client inset by 30, 10, 10 and 20 pixels).
  void SetClient(const RECT& client);
  const RECT& Plot() const { return plot_; }

  // The response in dB at plot column `i` of `columns`, from 10 Hz at the left toward half the rate.
  double ColumnFrequency(int i, int columns) const;
  double ResponseAt(double hz) const;
  // The row of a level, truncated toward the plot's top.
  int Row(double dB) const;

  struct GridLine {
    double hz;
    int x;
    std::string label;  // empty for the unlabelled lines
  };
  // The vertical lines, left to right, each decade from 10 Hz up to half the rate.
  std::vector<GridLine> FrequencyGrid() const;

  void Draw(HDC dc);
  const std::array<double, kColumns>& Response() const { return response_; }

 protected:
  void OnPaint(HWND window) override;

 private:
  // The axis needs at least a decade above 10 Hz to be drawn.
  bool Drawable() const { return sampleRate * 0.5 > 10.0; }

  RECT client_{};
  RECT plot_{};
  std::array<double, kColumns> response_{};
};
