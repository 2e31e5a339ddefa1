// Signals and measurements shared by the DSP tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dsp_test {

inline constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> Sine(double frequency, double rate, size_t frames, double amplitude = 1.0, int channels = 1) {
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<float>(amplitude * std::sin(2 * kPi * frequency * i / rate));
    }
  }
  return samples;
}

inline std::vector<int16_t> Sine16(double frequency, double rate, size_t frames, double amplitude) {
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * frequency * i / rate)));
  }
  return samples;
}

// The amplitude of the component at `frequency` in samples [from, to) of channel `channel`, by
// projection on sine and cosine over the range.
template <typename T>
double Amplitude(const std::vector<T>& samples, double frequency, double rate, size_t from, size_t to,
                 int channels = 1, int channel = 0) {
  double s = 0, c = 0, ss = 0, cc = 0, sc = 0;
  for (size_t i = from; i < to; ++i) {
    const double phase = 2 * kPi * frequency * i / rate;
    const double v = static_cast<double>(samples[i * channels + channel]);
    s += v * std::sin(phase);
    c += v * std::cos(phase);
    ss += std::sin(phase) * std::sin(phase);
    cc += std::cos(phase) * std::cos(phase);
    sc += std::sin(phase) * std::cos(phase);
  }
  // Least squares for a sin + b cos.
  const double det = ss * cc - sc * sc;
  const double a = (s * cc - c * sc) / det;
  const double b = (c * ss - s * sc) / det;
  return std::hypot(a, b);
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace dsp_test
