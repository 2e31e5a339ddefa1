// What the equalizers' tests share: sines in either sample form, the level of a tone in a block
// measured by a least-squares fit, and a processor fed in pieces as a plug-in feeds it.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "common/wave/wave_format.h"

namespace eq_test {

inline const double kPi = std::acos(-1.0);

// `frames` interleaved frames of a sine at `hz`, `amplitude` on the form's own scale, in every
// one of `channels` (channel c phase-shifted by c radians).
inline std::vector<BYTE> Sine(bool pcm16, int channels, double rate, double hz, double amplitude, size_t frames) {
  const size_t bytes = pcm16 ? 2 : 4;
  std::vector<BYTE> out(frames * static_cast<size_t>(channels) * bytes);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double v = amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate + c);
      BYTE* at = out.data() + (i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * bytes;
      if (pcm16) {
        const auto s = static_cast<int16_t>(std::lround(v));
        std::memcpy(at, &s, 2);
      } else {
        const auto s = static_cast<float>(v);
        std::memcpy(at, &s, 4);
      }
    }
  return out;
}

inline double Sample(const std::vector<BYTE>& bytes, bool pcm16, size_t index) {
  if (pcm16) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 2 * index, 2);
    return s;
  }
  float s;
  std::memcpy(&s, bytes.data() + 4 * index, 4);
  return s;
}

// The amplitude of the component at `hz` in channel `channel` over frames [from, from + count).
inline double Amplitude(const std::vector<BYTE>& bytes, bool pcm16, int channels, int channel, double rate, double hz,
                        size_t from, size_t count) {
  long double ss = 0, sc = 0, s2 = 0, c2 = 0, cs = 0;
  for (size_t i = from; i < from + count; ++i) {
    const long double ph = 2 * kPi * hz * static_cast<double>(i) / rate;
    const long double s = std::sin(ph), c = std::cos(ph);
    const long double y = Sample(bytes, pcm16, i * static_cast<size_t>(channels) + static_cast<size_t>(channel));
    ss += y * s;
    sc += y * c;
    s2 += s * s;
    c2 += c * c;
    cs += s * c;
  }
  // Solve [s2 cs; cs c2] [a; b] = [ss; sc].
  const long double det = s2 * c2 - cs * cs;
  const long double a = (ss * c2 - sc * cs) / det, b = (sc * s2 - ss * cs) / det;
  return static_cast<double>(std::sqrt(a * a + b * b));
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace eq_test
