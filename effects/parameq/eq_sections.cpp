/*
 * Designs second-order filter sections and runs chains of them over interleaved audio. The design
 * functions return coefficients divided by a0, which the runner and BiquadMagnitude both count on.
 * Run picks one of four template instances by sample width; each takes the block in chunks,
 * converts a channel to double, passes it through the sections in turn and writes it back with the
 * gain. The recursion's memory stays in state_ between chunks and calls, so consecutive blocks
 * join without a break, and an unrelated signal needs Reset first.
 */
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

// Bounds the two stack buffers in RunChannels; the state carries over from chunk to chunk.
constexpr int kChunk = 256;

template <typename In>
void Load(const In* in, int channels, int c, int n, double* w) {
  // Frame i of channel c lies at i * channels + c: in stereo, frame 3 of channel 1 is in[7].
  for (int i = 0; i < n; ++i) w[i] = static_cast<double>(in[static_cast<size_t>(i) * channels + c]);
}

template <typename Out>
void Store(const double* w, int n, double gain, Out* out, int channels, int c) {
  for (int i = 0; i < n; ++i) {
    const double x = w[i] * gain;
    if constexpr (sizeof(Out) == 2) {
      // Limited before the cast, since converting a double outside the integer's range is
      // undefined. The cast drops the fraction: -1.9 becomes -1.
      const double limited = x < -32768.0 ? -32768.0 : x > 32767.0 ? 32767.0 : x;
      out[static_cast<size_t>(i) * channels + c] = static_cast<Out>(limited);
    } else {
      out[static_cast<size_t>(i) * channels + c] = static_cast<Out>(x);
    }
  }
}

// One section over `n` samples of one channel in place, its state in registers. The feedback
// term of y[n-1] comes last, so that only one multiply and one add wait for the previous output.
inline void RunSection(const Biquad& s, double* z, double* w, int n) {
  double x1 = z[0], x2 = z[1], y1 = z[2], y2 = z[3];
  for (int i = 0; i < n; ++i) {
    const double x = w[i];
    const double y = (s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
    // The older value is moved on before the newer one is overwritten; the other order would lose
    // x[n-1].
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    w[i] = y;
  }
  // Written back so that the next chunk or block continues from here.
  z[0] = x1;
  z[1] = x2;
  z[2] = y1;
  z[3] = y2;
}

// Two channels through one section at once: two independent recursions keep the core busy.
inline void RunSectionPair(const Biquad& s, double* za, double* zb, double* wa, double* wb, int n) {
  // The arithmetic has to stay the same as in RunSection, or a channel would sound different
  // depending on whether it has a partner.
  double ax1 = za[0], ax2 = za[1], ay1 = za[2], ay2 = za[3];
  double bx1 = zb[0], bx2 = zb[1], by1 = zb[2], by2 = zb[3];
  for (int i = 0; i < n; ++i) {
    const double xa = wa[i], xb = wb[i];
    const double ya = (s.b0 * xa + s.b1 * ax1 + s.b2 * ax2 - s.a2 * ay2) - s.a1 * ay1;
    const double yb = (s.b0 * xb + s.b1 * bx1 + s.b2 * bx2 - s.a2 * by2) - s.a1 * by1;
    ax2 = ax1;
    ax1 = xa;
    ay2 = ay1;
    ay1 = ya;
    bx2 = bx1;
    bx1 = xb;
    by2 = by1;
    by1 = yb;
    wa[i] = ya;
    wb[i] = yb;
  }
  za[0] = ax1;
  za[1] = ax2;
  za[2] = ay1;
  za[3] = ay2;
  zb[0] = bx1;
  zb[1] = bx2;
  zb[2] = by1;
  zb[3] = by2;
}

// Section by section over chunks of the block, channels two at a time.
template <typename In, typename Out>
void RunChannels(const In* in, Out* out, int frames, int channels, const Biquad* s, int count, double gain,
                 double (*state)[BiquadCascade::kSections][4]) {
  double wa[kChunk], wb[kChunk];
  for (int c = 0; c < channels; c += 2) {
    // An odd last channel runs alone: three channels go as 0 with 1, then 2.
    const bool pair = c + 1 < channels;
    for (int at = 0; at < frames; at += kChunk) {
      const int n = std::min(kChunk, frames - at);
      const In* from = in + static_cast<size_t>(at) * channels;
      Out* to = out + static_cast<size_t>(at) * channels;
      // The chunk's samples are read before any of them are written, so with equal sample widths
      // `in` and `out` may be the same buffer.
      Load(from, channels, c, n, wa);
      if (pair) Load(from, channels, c + 1, n, wb);
      for (int k = 0; k < count; ++k) {
        if (pair)
          RunSectionPair(s[k], state[c][k], state[c + 1][k], wa, wb, n);
        else
          RunSection(s[k], state[c][k], wa, n);
      }
      Store(wa, n, gain, to, channels, c);
      if (pair) Store(wb, n, gain, to, channels, c + 1);
    }
    // During silence the recursion decays toward denormal numbers, which are slow on many
    // processors. Only the sections that ran are visited.
    for (int k = 0; k < count; ++k)
      for (int d = c; d < c + (pair ? 2 : 1); ++d)
        for (double& v : state[d][k])
          if (std::fabs(v) < 1e-30) v = 0;
  }
}

}  // namespace

// One octave gives p = 2 and Q = 1.414. A width of 0 makes p - 1 zero and gives no finite Q.
double WidthToQ(double octaves) {
  const double p = std::pow(2.0, octaves);
  return std::sqrt(p) / (p - 1.0);
}

// The gain is linearGain at 0 Hz and falls to 1 at Nyquist. a is the square root because the
// response reaches a * a; the root in b reduces to sqrt(2a), the case of slope 1.
Biquad LowShelf(double rate, double frequency, double linearGain) {
  const double a = std::sqrt(linearGain);
  const double w0 = 2 * kPi * frequency / rate;
  const double cw = std::cos(w0);
  const double b = std::sin(w0) * std::sqrt(a * a + 1 - (a - 1) * (a - 1));
  return Normalised(a * ((a + 1) - (a - 1) * cw + b), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - b),
                    (a + 1) + (a - 1) * cw + b, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - b);
}

// The low shelf mirrored by turning the sign of the cosine terms: 1 at 0 Hz and linearGain at
// Nyquist.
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
  // t1 belongs to the band's lower edge. For q = 1.414 the bracket is 2.121 - 0.707 = 1.414, and
  // half of that puts the edge at 0.707 times the centre, half an octave below.
  const double t1 = std::tan((kPi * frequency / (2 * rate)) * (std::sqrt(1 / (q * q) + 4) - 1 / q));
  // The upper edge lies as far above the centre as t1 lies below it, by ratio on the tangent
  // scale; the warped Q follows from the two.
  const double t2 = t0 * t0 / t1;
  const double warped = t0 / (t2 - t1);
  const double alpha = std::sin(w0) / (2 * warped);
  const double cw = std::cos(w0);
  // At the centre the gain is a * a, which is linearGain. With linearGain 1 the numerator equals
  // the denominator and the band changes nothing.
  return Normalised(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
}

double BiquadMagnitude(const Biquad& s, double rate, double frequency) {
  // z1 is a delay of one sample at this frequency, z2 a delay of two.
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

void BiquadCascade::Reset() { std::memset(state_, 0, sizeof(state_)); }

void BiquadCascade::Run(const BYTE* in, WORD inBytes, BYTE* out, WORD outBytes, int frames, int channels,
                        const Biquad* sections, int count, double gain) {
  if (frames <= 0) return;
  channels = std::clamp(channels, 1, kChannels);
  // Keeps the section index inside state_. With a count of 0 the block is only converted and
  // scaled by the gain.
  count = std::clamp(count, 0, kSections);
  // Any width other than 2 is handled as float.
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
