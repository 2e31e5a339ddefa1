// The spectrum graph of the frequency analysis: frame, labels and grid, one channel's spectrum as
// a curve or as octave bars, the frequency and level under an x coordinate, and the points shown.
// Plain GDI on any device context; the engine is only read.
#pragma once

#include <vector>

#include "common/dsp/frequency_analyzer.h"
#include "ui/gdi.h"

enum AnalysisAxis { kLogarithmicAxis = 1, kLinearAxis = 2 };
enum AnalysisView { kNarrowBandView = 1, kOctaveView = 2, kThirdOctaveView = 3 };

// Frequencies and levels to pixels within one rectangle.
struct AxisMapping {
  int left = 0, top = 0, right = 0, bottom = 0;
  double low = 0;
  int high = 0;
  int topDb = 0, bottomDb = 0;
  bool logarithmic = false;

  int FrequencyToX(double hz) const;
  int LevelToY(double level) const;
  // Whether levels can be mapped (the two ends differ).
  bool HasLevels() const { return topDb != bottomDb; }
};

class AnalysisGraph {
 public:
  void SetChannel(unsigned short channel) { channel_ = channel; }
  unsigned short Channel() const { return channel_; }

  int DrawFrame(HDC dc, const RECT& client, const FrequencyAnalyzer& engine, int topDb, int bottomDb, int axis,
                int view, RECT* plot) const;
  // 0, drawing nothing, without a result, a sample rate, a plot area or a level range.
  int DrawCurve(HDC dc, const RECT& plot, const FrequencyAnalyzer& engine, int topDb, int bottomDb, int axis,
                int view) const;
  void GetAxisRange(const FrequencyAnalyzer& engine, double* low, double* high, int view, int axis) const;
  void GetLabelRange(const FrequencyAnalyzer& engine, double* low, double* high, int view, int axis) const;
  void GetHitRect(HDC dc, const RECT& client, RECT* rect) const;
  // The point under x: its frequency, level and bin or band; the values stay as passed without a hit.
  void HitTest(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis, int view, int x,
               double* frequency, double* level, int* index) const;
  // Frequency and level alternately for every point shown.
  void CollectPoints(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis, int view,
                     std::vector<double>* points) const;

 private:
  struct Metrics {
    int height, charWidth;
  };
  struct Point {
    double frequency;
    double level;
    int index;
    int left, right;  // bars only
  };
  static Metrics ReadMetrics(HDC dc);
  AxisMapping Mapping(const FrequencyAnalyzer& engine, const RECT& rect, int topDb, int bottomDb, int axis, int view) const;
  // The points shown, with their x extents; empty without a result.
  std::vector<Point> Points(const FrequencyAnalyzer& engine, const AxisMapping& mapping, int axis, int view) const;

  unsigned short channel_ = 0;
};
