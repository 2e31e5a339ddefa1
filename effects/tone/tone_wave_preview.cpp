/*
 * Turns x positions into the heights of the previewed wave, taking x / 100 as the angle in radians
 * and the amplitude in percent as the height, so a full-scale wave spans -100 to 100.
 */
#include "effects/tone/tone_wave_preview.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592654;
}

void ToneWavePreview::Curve(const std::vector<LONG>& xs, std::vector<LONG>& ys) {
  int waveform = 0;
  double a = 0;
  settings_(&waveform, &a);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double s = std::sin(xs[i] / 100.0);
    double y = 0;
    if (waveform == 0) {
      y = a * s;
    } else if (waveform == 1) {
      y = s * a >= 0 ? a : -a;
    } else if (waveform == 2) {
      // At amplitude 50 the top is 0.5 * 2 / pi * pi / 2 * 100 = 50.
      y = (a / 100.0 * 2.0 / kPi) * std::asin(s) * 100.0;
    }
    ys[i] = static_cast<LONG>(y);
  }
  // The square starts and ends on the middle line.
  if (waveform == 1 && !ys.empty()) ys.front() = ys.back() = 0;
}

