// The parametric equalizer's response display: a white plot with a logarithmic frequency axis
// from 10 Hz to half the sample rate and a level axis of -18 .. +18 dB, over which it draws the
// summed response of the bands, the shelves and the output gain. It takes over a static of the
// page and only displays.
#pragma once

#include <string>
#include <vector>

#include "effects/framework/skin_graph.h"

class EqResponseView : public vs::fx::SkinGraph {
 public:
  static constexpr int kBands = 9;

  // Written directly by the page, which then calls Invalidate.
  int bandCount = 3;
  double bandFrequency[kBands] = {};
  double bandGain[kBands] = {};  // dB
  double bandQ[kBands] = {};
  double outputGain = 0;  // dB
  double lowShelfFrequency = 0, lowShelfGain = 0;
  double highShelfFrequency = 0, highShelfGain = 0;
  double sampleRate = 48000.0;

  void Invalidate();
  // Client rectangle and plot (the client inset by 30, 10, 10 and 20 pixels).
  void Layout(HWND window);
  void SetClient(const RECT& client);
  const RECT& Plot() const { return plot_; }

  // The response in dB at `columns` columns: column j stands for 10^(1 + j (log10 N - 1) / W).
  std::vector<double> ComputeCurve(int columns) const;
  static double ColumnFrequency(int column, int columns, double nyquist);
  // The row of a level on the plot, truncated toward zero.
  int LevelRow(double dB) const;
  // The frequency grid's labels, left to right: "10", "100", "1k", "10k" as far as Nyquist goes.
  struct Label {
    int x;
    std::string text;
  };
  std::vector<Label> FrequencyLabels() const;
  int Decades() const;

  void Draw(HDC dc);

 protected:
  void OnPaint(HWND window) override;

 private:
  RECT client_{};
  RECT plot_{};
  std::vector<double> curve_;  // one value per plot column
};
