#include "effects/parameq/eq_sections.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace {

const double kPi = std::acos(-1.0);

Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

template <typename In, typename Out>
void RunChannels(const In* in, Out* out, int frames, int channels, const Biquad* s, int count, double gain,
                 double (*state)[BiquadCascade::kSections][4]) {
  for (int c = 0; c < channels; ++c) {
    double st[BiquadCascade::kSections][4];
    std::memcpy(st, state[c], sizeof(double) * 4 * static_cast<size_t>(count));
    const In* src = in + c;
    Out* dst = out + c;
    for (int i = 0; i < frames; ++i, src += channels, dst += channels) {
      double x = static_cast<double>(*src);
      for (int k = 0; k < count; ++k) {
        double* z = st[k];
        const double y = s[k].b0 * x + s[k].b1 * z[0] + s[k].b2 * z[1] - s[k].a1 * z[2] - s[k].a2 * z[3];
        z[1] = z[0];
        z[0] = x;
        z[3] = z[2];
        z[2] = y;
        x = y;
      }
      x *= gain;
      if constexpr (sizeof(Out) == 2) {
        const double limited = x < -32768.0 ? -32768.0 : x > 32767.0 ? 32767.0 : x;
        *dst = static_cast<Out>(limited);
      } else {
        *dst = static_cast<Out>(x);
      }
    }
    for (int k = 0; k < count; ++k)
      for (double& v : st[k])
        if (std::fabs(v) < 1e-30) v = 0;
    std::memcpy(state[c], st, sizeof(double) * 4 * static_cast<size_t>(count));
  }
}

}  // namespace

double WidthToQ(double octaves) {
  const double p = std::pow(2.0, octaves);
  return std::sqrt(p) / (p - 1.0);
}

Biquad LowShelf(double rate, double frequency, double linearGain) {
  const double a = std::sqrt(linearGain);
  const double w0 = 2 * kPi * frequency / rate;
  const double cw = std::cos(w0);
  const double b = std::sin(w0) * std::sqrt(a * a + 1 - (a - 1) * (a - 1));
  return Normalised(a * ((a + 1) - (a - 1) * cw + b), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - b),
                    (a + 1) + (a - 1) * cw + b, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - b);
}

Biquad HighShelf(double rate, double frequency, double linearGain) {
  const double a = std::sqrt(linearGain);
  const double w0 = 2 * kPi * frequency / rate;
  const double cw = std::cos(w0);
  const double b = std::sin(w0) * std::sqrt(a * a + 1 - (a - 1) * (a - 1));
  return Normalised(a * ((a + 1) + (a - 1) * cw + b), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - b),
                    (a + 1) - (a - 1) * cw + b, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - b);
}

Biquad PeakingBand(double rate, double frequency, double q, double linearGain) {
  const double a = std::sqrt(linearGain);
  const double w0 = 2 * kPi * frequency / rate;
  const double t0 = std::tan(kPi * frequency / rate);
  const double t1 = std::tan((kPi * frequency / (2 * rate)) * (std::sqrt(1 / (q * q) + 4) - 1 / q));
  const double t2 = t0 * t0 / t1;
  const double warped = t0 / (t2 - t1);
  const double alpha = std::sin(w0) / (2 * warped);
  const double cw = std::cos(w0);
  return Normalised(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
}

double BiquadMagnitude(const Biquad& s, double rate, double frequency) {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

void BiquadCascade::Reset() { std::memset(state_, 0, sizeof(state_)); }

void BiquadCascade::Run(const BYTE* in, WORD inBytes, BYTE* out, WORD outBytes, int frames, int channels,
                        const Biquad* sections, int count, double gain) {
  if (frames <= 0) return;
  channels = std::clamp(channels, 1, kChannels);
  count = std::clamp(count, 0, kSections);
  const bool in16 = inBytes == 2, out16 = outBytes == 2;
  if (in16 && out16)
    RunChannels(reinterpret_cast<const int16_t*>(in), reinterpret_cast<int16_t*>(out), frames, channels, sections, count, gain, state_);
  else if (in16)
    RunChannels(reinterpret_cast<const int16_t*>(in), reinterpret_cast<float*>(out), frames, channels, sections, count, gain, state_);
  else if (out16)
    RunChannels(reinterpret_cast<const float*>(in), reinterpret_cast<int16_t*>(out), frames, channels, sections, count, gain, state_);
  else
    RunChannels(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), frames, channels, sections, count, gain, state_);
}
