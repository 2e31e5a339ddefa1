#include "media/dssencoder/dss_sp_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vs::media {

namespace {

constexpr int kN = DssSpEncoder::kSubframe;
constexpr int kOrder = DssSpEncoder::kOrder;
constexpr int kPulses = DssSpEncoder::kPulses;

// The format's quantiser tables: reflection coefficients (Q15) with 32, 16 or 8 levels each, the
// pulse gains, the pulse levels (Q15) and the pitch gains (Q11).
constexpr int kFilterLevels[kOrder] = {32, 32, 16, 16, 16, 16, 16, 16, 8, 8, 8, 8, 8, 8};
constexpr int kFilterBits[kOrder] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
constexpr int16_t kFilterCodebook[kOrder][32] = {
    {-32653, -32587, -32515, -32438, -32341, -32216, -32062, -31881, -31665, -31398, -31080,
     -30724, -30299, -29813, -29248, -28572, -27674, -26439, -24666, -22466, -19433, -16133,
     -12218, -7783,  -2834,  1819,   6544,   11260,  16050,  20220,  24774,  28120},
    {-27503, -24509, -20644, -17496, -14187, -11277, -8420, -5595, -3013, -624,  1711,
     3880,   5844,   7774,   9739,   11592,  13364,  14903, 16426, 17900, 19250, 20586,
     21803,  23006,  24142,  25249,  26275,  27300,  28359, 29249, 30118, 31183},
    {-27827, -24208, -20943, -17781, -14843, -11848, -9066, -6297, -3660, -910, 1918, 5025, 8223,
     11649, 15086, 18423},
    {-17128, -11975, -8270, -5123, -2296, 183, 2503, 4707, 6798, 8945, 11045, 13239, 15528, 18248,
     21115, 24785},
    {-21557, -17280, -14286, -11644, -9268, -7087, -4939, -2831, -691, 1407, 3536, 5721, 8125, 10677,
     13721, 17731},
    {-15030, -10377, -7034, -4327, -1900, 364, 2458, 4450, 6422, 8374, 10374, 12486, 14714, 16997,
     19626, 22954},
    {-16155, -12362, -9698, -7460, -5258, -3359, -1547, 219, 1916, 3599, 5299, 6994, 8963, 11226,
     13716, 16982},
    {-14742, -9848, -6921, -4648, -2769, -1065, 499, 2083, 3633, 5219, 6857, 8580, 10410, 12672,
     15561, 20101},
    {-11099, -7014, -3855, -1025, 1680, 4544, 7807, 11932},
    {-9060, -4570, -1381, 1419, 4034, 6728, 9865, 14149},
    {-12450, -7985, -4596, -1734, 961, 3629, 6865, 11142},
    {-11831, -7404, -4010, -1096, 1606, 4291, 7386, 11482},
    {-13404, -9250, -5995, -3312, -890, 1594, 4464, 8198},
    {-11239, -7220, -4040, -1406, 971, 3321, 6006, 9697},
};
constexpr uint16_t kPulseGain[64] = {
    0,    4,    8,    13,   17,   22,   26,   31,   35,   40,   44,   48,   53,   58,   63,   69,
    76,   83,   91,   99,   109,  119,  130,  142,  155,  170,  185,  203,  222,  242,  265,  290,
    317,  346,  378,  414,  452,  494,  540,  591,  646,  706,  771,  843,  922,  1007, 1101, 1204,
    1316, 1438, 1572, 1719, 1879, 2053, 2244, 2453, 2682, 2931, 3204, 3502, 3828, 4184, 4574, 5000,
};
constexpr int16_t kPulseLevel[8] = {-31182, -22273, -13364, -4455, 4455, 13364, 22273, 31182};
constexpr uint16_t kPitchGain[32] = {
    102,  231,  360,  488,  617,  746,  875,  1004, 1133, 1261, 1390, 1519, 1648, 1777, 1905, 2034,
    2163, 2292, 2421, 2550, 2678, 2807, 2936, 3065, 3194, 3323, 3451, 3580, 3709, 3838, 3967, 4096,
};

constexpr int kFirstLagMin = 36;
constexpr int kFirstLags = 151;
constexpr int kLaterLags = 48;

int32_t Clip16(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// 32-bit arithmetic that wraps, as the decoder's does.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Binomial coefficients C(n, k) for the pulse positions' combinatorial number.
struct Binomials {
  uint32_t c[kPulses + 1][kN] = {};
  Binomials() {
    for (int n = 0; n < kN; ++n) {
      c[0][n] = 1;
      for (int k = 1; k <= kPulses; ++k) c[k][n] = n == 0 ? 0 : c[k][n - 1] + c[k - 1][n - 1];
    }
  }
};
const Binomials& Choose() {
  static const Binomials table;
  return table;
}

// The lowest lag the next subframe may use after `lag`; it may go 47 above.
int LaterLagBase(int lag) { return lag > 162 ? 162 - 23 : std::max(36, lag - 23); }

// The decoder's step-up from quantised reflection coefficients to its Q13 direct-form filter.
void BuildFilter(const int32_t* reflection, int32_t* filter) {
  filter[0] = 0x2000;
  for (int m = 0; m < kOrder; ++m) {
    const int n = m + 1;
    filter[n] = reflection[m] >> 2;
    for (int i = 1; i <= n / 2; ++i) {
      const int64_t a = filter[i];
      const int64_t b = filter[n - i];
      filter[i] = Clip16(((a << 15) + reflection[m] * b + 0x4000) >> 15);
      filter[n - i] = Clip16(((b << 15) + reflection[m] * a + 0x4000) >> 15);
    }
  }
}

// The decoder's synthesis filter over one subframe, in place; `memory[1..]` holds past outputs.
void Synthesise(const int32_t* filter, int32_t* memory, int32_t* samples) {
  for (int n = 0; n < kN; ++n) {
    int32_t sum = Wrap(static_cast<int64_t>(samples[n]) * filter[0]);
    for (int i = kOrder; i > 0; --i) sum = Wrap(static_cast<int64_t>(sum) - static_cast<int64_t>(memory[i]) * filter[i]);
    for (int i = kOrder; i > 0; --i) memory[i] = memory[i - 1];
    const int32_t out = Wrap(static_cast<int64_t>(sum) + 4096) >> 13;
    memory[1] = out;
    samples[n] = Clip16(out);
  }
}

// The excitation before its gain: the history `lag` back, repeated when the lag is shorter than a
// subframe.
void PitchVector(const int32_t* history, int lag, int32_t* vector) {
  for (int i = 0; i < kN; ++i) vector[i] = lag < kN ? history[lag - i % lag] : history[lag - i];
}

// A subframe of excitation through the weighted filter's impulse response, from rest.
void Convolve(const int32_t* excitation, const double* impulse, double* out) {
  double x[kN];
  for (int i = 0; i < kN; ++i) {
    x[i] = excitation[i];
    out[i] = 0;
  }
  for (int i = 0; i < kN; ++i) {
    if (x[i] == 0) continue;
    for (int n = i; n < kN; ++n) out[n] += x[i] * impulse[n - i];
  }
}

// Levinson-Durbin: reflection coefficients of A(z) = 1 + sum a_i z^-i from autocorrelations.
void Reflections(const double* r, double* k) {
  double a[kOrder + 1] = {1.0};
  double error = r[0];
  for (int m = 1; m <= kOrder; ++m) {
    if (error <= 0) {
      for (int i = m; i <= kOrder; ++i) k[i - 1] = 0;
      return;
    }
    double sum = r[m];
    for (int i = 1; i < m; ++i) sum += a[i] * r[m - i];
    const double km = std::clamp(-sum / error, -0.9999, 0.9999);
    k[m - 1] = km;
    double next[kOrder + 1];
    for (int i = 1; i < m; ++i) next[i] = a[i] + km * a[m - i];
    for (int i = 1; i < m; ++i) a[i] = next[i];
    a[m] = km;
    error *= 1.0 - km * km;
  }
}

// Positions and amplitudes of the pulses, optimised together for their places.
void SolveAmplitudes(const std::array<std::array<double, kN>, kN>& phi, const int* positions, int count,
                     const double* correlation, double* amplitudes) {
  double m[kPulses][kPulses + 1];
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) m[i][j] = phi[positions[i]][positions[j]];
    m[i][i] += 1e-9 * (1.0 + m[i][i]);
    m[i][count] = correlation[positions[i]];
  }
  for (int c = 0; c < count; ++c) {
    int pivot = c;
    for (int r = c + 1; r < count; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    }
    for (int j = 0; j <= count; ++j) std::swap(m[c][j], m[pivot][j]);
    if (std::fabs(m[c][c]) < 1e-12) continue;
    for (int r = c + 1; r < count; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int j = c; j <= count; ++j) m[r][j] -= f * m[c][j];
    }
  }
  for (int c = count - 1; c >= 0; --c) {
    double sum = m[c][count];
    for (int j = c + 1; j < count; ++j) sum -= m[c][j] * amplitudes[j];
    amplitudes[c] = std::fabs(m[c][c]) < 1e-12 ? 0.0 : sum / m[c][c];
  }
}

constexpr double kWeightZeros = 0.94;
constexpr double kWeightPoles = 0.6;

// One subframe through the weighting filter, its memories carried on.
void Weight(const double* zeros, const double* poles, const double* in, double* out, double* inMemory,
            double* outMemory) {
  for (int n = 0; n < kN; ++n) {
    double sum = in[n];
    for (int i = 1; i <= kOrder; ++i) sum += zeros[i] * inMemory[i] - poles[i] * outMemory[i];
    for (int i = kOrder; i > 1; --i) {
      inMemory[i] = inMemory[i - 1];
      outMemory[i] = outMemory[i - 1];
    }
    inMemory[1] = in[n];
    outMemory[1] = sum;
    out[n] = sum;
  }
}

// The free place where one more pulse takes most of what the `count` placed ones leave.
int NextPulse(const std::array<std::array<double, kN>, kN>& phi, const double* correlation, const int* positions,
              const double* amplitudes, int count, const bool* used) {
  int best = -1;
  double most = -1;
  for (int i = 0; i < kN; ++i) {
    if (used[i]) continue;
    double left = correlation[i];
    for (int j = 0; j < count; ++j) left -= phi[i][positions[j]] * amplitudes[j];
    const double gain = left * left / phi[i][i];
    if (gain > most) {
      most = gain;
      best = i;
    }
  }
  return best;
}

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) { std::memset(out, 0, DssSpEncoder::kFrameBytes); }
  void Put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if ((value >> b) & 1) out_[at_ / 8] |= static_cast<uint8_t>(0x80 >> (at_ % 8));
      ++at_;
    }
  }

 private:
  uint8_t* out_;
  size_t at_ = 0;
};

}  // namespace

void DssSpEncoder::Reset() {
  window_.fill(0);
  history_.fill(0);
  synthesis_.fill(0);
  filter_.fill(0);
  errorMemory_.fill(0);
  weightedMemory_.fill(0);
}

void DssSpEncoder::Pack(const Parameters& p, uint8_t* frame) {
  BitWriter bits(frame);
  for (int i = 0; i < kOrder; ++i) bits.Put(static_cast<uint32_t>(p.filter[i]), kFilterBits[i]);
  const Binomials& choose = Choose();
  for (int s = 0; s < kSubframes; ++s) {
    bits.Put(static_cast<uint32_t>(p.adaptiveGain[s]), 5);
    uint32_t combined = 0;
    for (int i = 0; i < kPulses; ++i) combined += choose.c[kPulses - i][p.pulsePosition[s][i]];
    bits.Put(combined, 31);
    bits.Put(static_cast<uint32_t>(p.pulseGain[s]), 6);
    for (int i = 0; i < kPulses; ++i) bits.Put(static_cast<uint32_t>(p.pulseLevel[s][i]), 3);
  }
  uint32_t pitch = 0;
  for (int s = kSubframes - 1; s >= 1; --s) pitch = pitch * kLaterLags + static_cast<uint32_t>(p.pitchLag[s] - LaterLagBase(p.pitchLag[s - 1]));
  pitch = pitch * kFirstLags + static_cast<uint32_t>(p.pitchLag[0] - kFirstLagMin);
  bits.Put(pitch, 24);
}

void DssSpEncoder::Encode(const int16_t* pcm, uint8_t* frame) {
  std::copy(window_.begin() + kFrameSamples, window_.end(), window_.begin());
  for (int i = 0; i < kFrameSamples; ++i) window_[72 + i] = pcm[i];
  Parameters parameters;
  Analyse(window_.data() + 72, &parameters);
  Pack(parameters, frame);
}

void DssSpEncoder::Analyse(const double* speech, Parameters* p) {
  // Short-term analysis over the frame and the 72 samples before it, the whole frame weighed alike
  // with tapered ends, with a lag window widening the formants and a floor of white noise that
  // keeps the filter's gain bounded: with one filter per frame and no interpolation, a filter too
  // sharp rings on the previous frame's memory beyond what the excitation can cancel.
  constexpr int kLength = 72 + kFrameSamples;
  const double* x = speech - 72;
  double windowed[kLength];
  constexpr int kRise = 72, kFall = 36;
  for (int n = 0; n < kLength; ++n) {
    double w = 1;
    if (n < kRise) w = 0.5 - 0.5 * std::cos(M_PI * (n + 0.5) / kRise);
    if (n >= kLength - kFall) w = 0.5 - 0.5 * std::cos(M_PI * (kLength - n - 0.5) / kFall);
    windowed[n] = x[n] * w;
  }
  double r[kOrder + 1];
  for (int k = 0; k <= kOrder; ++k) {
    double sum = 0;
    for (int n = k; n < kLength; ++n) sum += windowed[n] * windowed[n - k];
    const double spread = 2 * M_PI * 120.0 * k / 12000.0;
    r[k] = sum * std::exp(-0.5 * spread * spread);
  }
  r[0] = r[0] * 1.003 + 1e-3;
  double k[kOrder];
  Reflections(r, k);
  int32_t quantised[kOrder];
  for (int i = 0; i < kOrder; ++i) {
    const double target = k[i] * 32768.0;
    int best = 0;
    for (int level = 1; level < kFilterLevels[i]; ++level) {
      if (std::fabs(kFilterCodebook[i][level] - target) < std::fabs(kFilterCodebook[i][best] - target)) best = level;
    }
    p->filter[i] = best;
  }
  // A frame whose second byte is all ones reads as a missing frame: the third coefficient then
  // takes its next lower level.
  if ((p->filter[1] & 3) == 3 && p->filter[2] == kFilterLevels[2] - 1 && p->filter[3] >= 12) p->filter[2] -= 1;
  for (int i = 0; i < kOrder; ++i) quantised[i] = kFilterCodebook[i][p->filter[i]];
  BuildFilter(quantised, filter_.data());

  // The impulse response of the decoder's filter and the weighting over a subframe, and its
  // correlations.
  double g1 = 1, g2 = 1;
  for (int i = 1; i <= kOrder; ++i) {
    g1 *= kWeightZeros;
    g2 *= kWeightPoles;
    weightZeros_[i] = filter_[i] / 8192.0 * g1;
    weightPoles_[i] = filter_[i] / 8192.0 * g2;
  }
  double response[kN];
  for (int n = 0; n < kN; ++n) {
    double sum = n == 0 ? 1.0 : 0.0;
    for (int i = 1; i <= std::min(n, kOrder); ++i) sum -= filter_[i] / 8192.0 * response[n - i];
    response[n] = sum;
  }
  double zeros[kOrder + 1] = {}, poles[kOrder + 1] = {};
  Weight(weightZeros_.data(), weightPoles_.data(), response, impulse_.data(), zeros, poles);
  for (int delta = 0; delta < kN; ++delta) {
    // phi[i][i + delta] = sum over m < kN - i - delta of h[m + delta] h[m], built from the end.
    double running = 0;
    int length = 0;
    for (int i = kN - 1 - delta; i >= 0; --i) {
      while (length < kN - i - delta) {
        running += impulse_[length + delta] * impulse_[length];
        ++length;
      }
      phi_[i][i + delta] = running;
      phi_[i + delta][i] = running;
    }
  }

  for (int s = 0; s < kSubframes; ++s) CodeSubframe(s, speech + s * kN, p);
}

void DssSpEncoder::CodeSubframe(int s, const double* speech, Parameters* p) {
  const std::array<double, kN>& h = impulse_;
  // The target: the speech less what the filter's memory rings on with.
  int32_t ringing[kN] = {};
  std::array<int32_t, kOrder + 1> memory = synthesis_;
  Synthesise(filter_.data(), memory.data(), ringing);
  double target[kN];
  for (int n = 0; n < kN; ++n) target[n] = speech[n] - ringing[n];
  {
    std::array<double, kOrder + 1> in = errorMemory_, out = weightedMemory_;
    Weight(weightZeros_.data(), weightPoles_.data(), target, target, in.data(), out.data());
  }
  double backward[kN];
  for (int i = 0; i < kN; ++i) {
    double sum = 0;
    for (int n = i; n < kN; ++n) sum += target[n] * h[n - i];
    backward[i] = sum;
  }

  // The pitch lag and gain: the best quantised gain for each allowed lag.
  const int low = s == 0 ? kFirstLagMin : LaterLagBase(p->pitchLag[s - 1]);
  const int high = s == 0 ? kFirstLagMin + kFirstLags - 1 : low + kLaterLags - 1;
  const auto bestGain = [](double c, double e, double* error) {
    int best = 0;
    double least = std::numeric_limits<double>::max();
    for (int g = 0; g < 32; ++g) {
      const double gain = kPitchGain[g] / 2048.0;
      const double err = gain * (gain * e - 2 * c);
      if (err < least) {
        least = err;
        best = g;
      }
    }
    *error = least;
    return best;
  };
  int bestLag = low;
  double bestError = std::numeric_limits<double>::max();
  double filtered[kN];
  int32_t vector[kN];
  for (int lag = low; lag <= high; ++lag) {
    if (lag <= kN || lag == low) {
      PitchVector(history_.data(), lag, vector);
      Convolve(vector, h.data(), filtered);
    } else {
      // One lag further back is the previous vector shifted by one with a new first sample.
      const double first = history_[lag];
      for (int n = kN - 1; n > 0; --n) filtered[n] = filtered[n - 1] + first * h[n];
      filtered[0] = first * h[0];
      PitchVector(history_.data(), lag, vector);
    }
    double c = 0, e = 0;
    for (int n = 0; n < kN; ++n) {
      c += vector[n] * backward[n];
      e += filtered[n] * filtered[n];
    }
    double error;
    bestGain(c, e, &error);
    if (error < bestError) {
      bestError = error;
      bestLag = lag;
    }
  }
  PitchVector(history_.data(), bestLag, vector);
  Convolve(vector, h.data(), filtered);
  double c = 0, e = 0;
  for (int n = 0; n < kN; ++n) {
    c += vector[n] * backward[n];
    e += filtered[n] * filtered[n];
  }
  double unused;
  const int gainIndex = bestGain(c, e, &unused);
  p->pitchLag[s] = bestLag;
  p->adaptiveGain[s] = gainIndex;

  // What the decoder's gained pitch excitation really is, and the target left for the pulses.
  int32_t excitation[kN];
  for (int n = 0; n < kN; ++n) excitation[n] = Clip16((static_cast<int64_t>(kPitchGain[gainIndex]) * vector[n]) >> 11);
  double rest[kN];
  Convolve(excitation, h.data(), rest);
  for (int n = 0; n < kN; ++n) rest[n] = target[n] - rest[n];
  double correlation[kN];
  for (int i = 0; i < kN; ++i) {
    double sum = 0;
    for (int n = i; n < kN; ++n) sum += rest[n] * h[n - i];
    correlation[i] = sum;
  }

  // Seven pulses, one at a time where they take most of what is left, their amplitudes optimised
  // together after each.
  int positions[kPulses];
  double amplitudes[kPulses] = {};
  bool used[kN] = {};
  for (int count = 0; count < kPulses; ++count) {
    const int best = NextPulse(phi_, correlation, positions, amplitudes, count, used);
    used[best] = true;
    positions[count] = best;
    SolveAmplitudes(phi_, positions, count + 1, correlation, amplitudes);
  }

  // Each pulse in turn moves to the place that now takes most, the others staying.
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 0; j < kPulses; ++j) {
      used[positions[j]] = false;
      int others[kPulses];
      double kept[kPulses];
      int count = 0;
      for (int i = 0; i < kPulses; ++i) {
        if (i != j) others[count++] = positions[i];
      }
      SolveAmplitudes(phi_, others, count, correlation, kept);
      const int best = NextPulse(phi_, correlation, others, kept, count, used);
      positions[j] = best;
      used[best] = true;
    }
    SolveAmplitudes(phi_, positions, kPulses, correlation, amplitudes);
  }

  // The common gain and each pulse's level, chosen together by the error they leave.
  int levels[kPulses] = {};
  int32_t values[kPulses] = {};
  int bestPulseGain = 0;
  int bestLevels[kPulses] = {};
  double least = 0;  // gain 0: no pulses
  for (int g = 1; g < 64; ++g) {
    for (int j = 0; j < kPulses; ++j) {
      int level = 0;
      double nearest = std::numeric_limits<double>::max();
      for (int l = 0; l < 8; ++l) {
        const int32_t value = (kPulseGain[g] * kPulseLevel[l] + 0x4000) >> 15;
        const double off = std::fabs(value - amplitudes[j]);
        if (off < nearest) {
          nearest = off;
          level = l;
        }
      }
      levels[j] = level;
      values[j] = (kPulseGain[g] * kPulseLevel[level] + 0x4000) >> 15;
    }
    double err = 0;
    for (int j = 0; j < kPulses; ++j) {
      err -= 2 * values[j] * correlation[positions[j]];
      for (int i = 0; i < kPulses; ++i) err += values[j] * values[i] * phi_[positions[j]][positions[i]];
    }
    if (err < least) {
      least = err;
      bestPulseGain = g;
      std::copy(levels, levels + kPulses, bestLevels);
    }
  }
  // Descending positions, each with its level.
  int order[kPulses];
  for (int j = 0; j < kPulses; ++j) order[j] = j;
  std::sort(order, order + kPulses, [&](int a, int b) { return positions[a] > positions[b]; });
  p->pulseGain[s] = bestPulseGain;
  for (int j = 0; j < kPulses; ++j) {
    p->pulsePosition[s][j] = positions[order[j]];
    p->pulseLevel[s][j] = bestPulseGain == 0 ? 4 : bestLevels[order[j]];
  }

  // The decoder's state after this subframe.
  for (int j = 0; j < kPulses; ++j) {
    excitation[p->pulsePosition[s][j]] += (kPulseGain[bestPulseGain] * kPulseLevel[p->pulseLevel[s][j]] + 0x4000) >> 15;
  }
  for (int i = kHistory - 1 - kN; i > 0; --i) history_[i + kN] = history_[i];
  for (int n = 0; n < kN; ++n) history_[kN - n] = excitation[n];
  Synthesise(filter_.data(), synthesis_.data(), excitation);
  double error[kN];
  for (int n = 0; n < kN; ++n) error[n] = speech[n] - excitation[n];
  Weight(weightZeros_.data(), weightPoles_.data(), error, error, errorMemory_.data(), weightedMemory_.data());
}

}  // namespace vs::media
