// Measures steady tones the way the time-scale tests and the benchmark judge them: each tone's
// frequency found by maximising a least-squares sinusoid fit, then all tones and a constant fitted
// together over the same stretch; what the fit leaves is the residual.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace tone_fit {

struct Fit {
  std::vector<double> frequencies;  // Hz
  std::vector<double> amplitudes;   // peak
  double signalEnergy = 0;          // of the fitted tones
  double residualEnergy = 0;
  double ToneToResidualDb() const { return 10.0 * std::log10(signalEnergy / (residualEnergy + 1e-300)); }
};

// Solves the n x n system a x = b in place (Gaussian elimination with partial pivoting).
inline std::vector<double> Solve(std::vector<double> a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    for (size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (size_t r = n; r-- > 0;) {
    double s = b[r];
    for (size_t k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
    x[r] = s / a[r * n + r];
  }
  return x;
}

// The joint fit of cos and sin at each frequency plus a constant over x[0 .. n).
inline Fit FitAt(const float* x, size_t n, double rate, const std::vector<double>& hz) {
  const size_t k = 2 * hz.size() + 1;
  std::vector<double> ata(k * k, 0.0), atb(k, 0.0), basis(k);
  std::vector<double> c(hz.size(), 1.0), s(hz.size(), 0.0), dc(hz.size()), ds(hz.size());
  for (size_t t = 0; t < hz.size(); ++t) {
    const double w = 2.0 * std::acos(-1.0) * hz[t] / rate;
    dc[t] = std::cos(w);
    ds[t] = std::sin(w);
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t t = 0; t < hz.size(); ++t) {
      basis[2 * t] = c[t];
      basis[2 * t + 1] = s[t];
    }
    basis[k - 1] = 1.0;
    for (size_t r = 0; r < k; ++r) {
      atb[r] += basis[r] * x[i];
      for (size_t q = r; q < k; ++q) ata[r * k + q] += basis[r] * basis[q];
    }
    for (size_t t = 0; t < hz.size(); ++t) {
      const double nc = c[t] * dc[t] - s[t] * ds[t];
      s[t] = s[t] * dc[t] + c[t] * ds[t];
      c[t] = nc;
      if (i % 4096 == 4095) {  // keeps the rotation on the unit circle
        const double m = std::sqrt(c[t] * c[t] + s[t] * s[t]);
        c[t] /= m;
        s[t] /= m;
      }
    }
  }
  for (size_t r = 0; r < k; ++r)
    for (size_t q = 0; q < r; ++q) ata[r * k + q] = ata[q * k + r];
  const auto coef = Solve(ata, atb);
  Fit fit;
  fit.frequencies = hz;
  for (size_t t = 0; t < hz.size(); ++t) fit.amplitudes.push_back(std::hypot(coef[2 * t], coef[2 * t + 1]));
  // Energies from the fitted model, sample by sample.
  std::fill(c.begin(), c.end(), 1.0);
  std::fill(s.begin(), s.end(), 0.0);
  for (size_t i = 0; i < n; ++i) {
    double model = coef[k - 1], tones = 0;
    for (size_t t = 0; t < hz.size(); ++t) {
      tones += coef[2 * t] * c[t] + coef[2 * t + 1] * s[t];
      const double nc = c[t] * dc[t] - s[t] * ds[t];
      s[t] = s[t] * dc[t] + c[t] * ds[t];
      c[t] = nc;
      if (i % 4096 == 4095) {
        const double m = std::sqrt(c[t] * c[t] + s[t] * s[t]);
        c[t] /= m;
        s[t] /= m;
      }
    }
    model += tones;
    fit.signalEnergy += tones * tones;
    const double e = x[i] - model;
    fit.residualEnergy += e * e;
  }
  return fit;
}

// One tone's frequency near `guessHz` (within `spread` of it, relative): a grid at a quarter of the
// fit's resolution, then a golden-section refinement.
inline double FindFrequency(const float* x, size_t n, double rate, double guessHz, double spread = 0.01) {
  const auto power = [&](double hz) {
    const Fit f = FitAt(x, n, rate, {hz});
    return f.amplitudes[0];
  };
  const double step = 0.25 * rate / static_cast<double>(n);
  double best = guessHz, bestPower = -1;
  for (double hz = guessHz * (1 - spread); hz <= guessHz * (1 + spread); hz += step) {
    const double p = power(hz);
    if (p > bestPower) {
      bestPower = p;
      best = hz;
    }
  }
  double lo = best - step, hi = best + step;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double pa = power(a), pb = power(b);
  for (int i = 0; i < 40; ++i) {
    if (pa > pb) {
      hi = b;
      b = a;
      pb = pa;
      a = hi - g * (hi - lo);
      pa = power(a);
    } else {
      lo = a;
      a = b;
      pa = pb;
      b = lo + g * (hi - lo);
      pb = power(b);
    }
  }
  return (lo + hi) / 2;
}

// The tones near `guessesHz` measured over x[0 .. n).
inline Fit Measure(const float* x, size_t n, double rate, const std::vector<double>& guessesHz, double spread = 0.01) {
  std::vector<double> hz;
  for (const double g : guessesHz) hz.push_back(FindFrequency(x, n, rate, g, spread));
  return FitAt(x, n, rate, hz);
}

// Channel `channel` of interleaved frames, from `first` for `count` frames.
inline std::vector<float> Slice(const std::vector<float>& frames, size_t channels, size_t channel, size_t first, size_t count) {
  std::vector<float> out;
  out.reserve(count);
  for (size_t i = first; i < first + count && (i * channels + channel) < frames.size(); ++i) out.push_back(frames[i * channels + channel]);
  return out;
}

}  // namespace tone_fit
