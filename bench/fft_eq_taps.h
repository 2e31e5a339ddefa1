// The FFT equalizer's benchmark curve and the taps it makes, for the rows that run sox fir with
// the same filter beside ours.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "effects/ffteq/fft_eq_processor.h"
#include "effects/interfaces/fft_eq_params.h"
#include "common/wave/wave_format.h"

namespace fft_eq_taps {

// The drawn curve as the page leaves it for N at 44.1 kHz, gain of bin k at index k: a boost in the
// bass, a dip in the presence range, a slope above (drawn over the bins of N = 65536).
inline std::vector<double> CurveFor(int n) {
  std::vector<double> curve(kFftEqCurveLength, 0.0);
  for (int k = 0; k <= n / 2; ++k) {
    const double hz = static_cast<double>(static_cast<size_t>(k) * 65536 / static_cast<size_t>(n)) * 44100 / 65536.0;
    curve[static_cast<size_t>(k)] =
        6 * std::exp(-hz / 300) - 5 * std::exp(-std::pow((hz - 3000) / 1500, 2)) - (hz > 10000 ? (hz - 10000) / 2000 : 0);
  }
  return curve;
}

// The taps the processor designs for CurveFor(n).
inline std::vector<double> Taps(int n) {
  WaveFormat format;
  format.SetFloat32(44100, 2);
  FftEqProcessor eq;
  eq.SetInputFormat(&format);
  eq.SetOutputFormat(&format);
  eq.SetFftSize(n);
  const auto curve = CurveFor(n);
  eq.SetCurve(curve.data());
  int written = 0;
  eq.Process(nullptr, 0, nullptr, &written);
  return eq.Convolver().Taps();
}

// `taps` as a coefficients file for sox fir at `path`; the path.
inline std::string WriteFile(const std::string& path, const std::vector<double>& taps) {
  std::ofstream out(path);
  char buffer[40];
  for (double t : taps) {
    std::snprintf(buffer, sizeof buffer, "%.17g\n", t);
    out << buffer;
  }
  return path;
}

}  // namespace fft_eq_taps
