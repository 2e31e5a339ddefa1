/*
 * Codes 16-bit samples as 4-bit adaptive differences and decodes them again. For each sample both
 * directions predict the signal from the state, derive the step scale, rebuild the difference from
 * the code and pass it to a common adaptation step. The encoder also picks the code, then rebuilds
 * from it just as the decoder does, which keeps the two states equal. A state has to be reset
 * before its first sample, and the prediction and scale are read before adaptation rewrites it.
 */
#include "common/codec/g721.h"

#include <cstdlib>

namespace {

// Quantizer decision levels, dequantizer log table, scale-factor multipliers and transition
// factors of the 32 kbit/s coder.
constexpr int16_t kDecisionLevels[7] = {-124, 80, 178, 246, 300, 349, 400};
// Indexed by the whole code; codes i and 15 - i share a magnitude and bit 3 is the sign. The -2048
// entries keep the log negative even at the largest scale (-2048 + 5120 / 4 = -768), which
// Reconstruct turns into magnitude zero.
constexpr int16_t kDequantizerLog[16] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                         425,   373, 323, 273, 213, 135, 4,   -2048};
constexpr int16_t kScaleMultiplier[16] = {-12, 18, 41, 64, 112, 198, 355, 1122,
                                          1122, 355, 198, 112, 64, 41, 18, -12};
constexpr int16_t kTransition[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                     0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};
constexpr int16_t kPowers[15] = {1,     2,     4,     8,     0x10,   0x20,   0x40,  0x80,
                                 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};

// Index of the first table entry above `value`, or the size.
int Quan(int value, const int16_t* table, int size) {
  int i = 0;
  while (i < size && value >= table[i]) ++i;
  return i;
}

// Product of a predictor coefficient and a value in the floating-point-like form.
int FMult(int an, int srn) {
  // The coefficient is brought to a 6-bit mantissa and the exponents are added. For an = 4096 and
  // the form of 1000 (exponent 10, mantissa 62): exponent 7, mantissa 32, product 127 shifted left
  // by 4, or 2032, roughly an times the value over 2048.
  const int16_t magnitude = static_cast<int16_t>(an > 0 ? an : (-an) & 0x1FFF);
  const int16_t exponent = static_cast<int16_t>(Quan(magnitude, kPowers, 15) - 6);
  const int16_t mantissa = static_cast<int16_t>(magnitude == 0 ? 32
                                                : exponent >= 0 ? magnitude >> exponent
                                                                : magnitude << -exponent);
  const int16_t productExponent = static_cast<int16_t>(exponent + ((srn >> 6) & 0xF) - 13);
  const int16_t productMantissa = static_cast<int16_t>((mantissa * (srn & 0x3F) + 0x30) >> 4);
  const int16_t result = static_cast<int16_t>(productExponent >= 0 ? (productMantissa << productExponent) & 0x7FFF
                                                                   : productMantissa >> -productExponent);
  return (an ^ srn) < 0 ? -result : result;
}

int PredictZero(const G721State& s) {
  int sum = 0;
  for (int i = 0; i < 6; ++i) sum += FMult(s.b[i] >> 2, s.dq[i]);
  return sum;
}

int PredictPole(const G721State& s) { return FMult(s.a[1] >> 2, s.sr[1]) + FMult(s.a[0] >> 2, s.sr[0]); }

// The sum is kept in 16 bits before halving, in the encoder as in the decoder, so both track the
// same estimate even where it overflows.
int16_t SignalEstimate(int16_t sezi, const G721State& s) {
  return static_cast<int16_t>(static_cast<int16_t>(sezi + PredictPole(s)) >> 1);
}

// Blends the slow scale with the fast one by al / 64; from ap = 256 the fast one is used alone.
int StepSize(const G721State& s) {
  if (s.ap >= 256) return s.yu;
  int y = s.yl >> 6;
  const int difference = s.yu - y;
  const int al = s.ap >> 2;
  if (difference > 0) {
    y += (difference * al) >> 6;
  } else if (difference < 0) {
    y += (difference * al + 0x3F) >> 6;
  }
  return y;
}

// Works on the base-2 logarithm with seven fraction bits, so removing the scale is a subtraction.
// With y = 544, d = 3 gives 192 - 136 = 56, code 1, and d = -3 gives code 14.
int Quantize(int d, int y) {
  const int16_t magnitude = static_cast<int16_t>(std::abs(d));
  const int16_t exponent = static_cast<int16_t>(Quan(magnitude >> 1, kPowers, 15));
  const int16_t fraction = static_cast<int16_t>(((magnitude << 7) >> exponent) & 0x7F);
  const int16_t logMagnitude = static_cast<int16_t>((exponent << 7) + fraction);
  const int16_t normalized = static_cast<int16_t>(logMagnitude - (y >> 2));
  const int i = Quan(normalized, kDecisionLevels, 7);
  if (d < 0) return 15 - i;
  // A tiny positive difference shares code 15 with a tiny negative one, so code 0 is not produced.
  if (i == 0) return 15;
  return i;
}

// The result is sign and magnitude, not two's complement: a negative one has bit 15 set over the
// plain magnitude, hence the masks in the callers. Code 7 at y = 544 has log 561, exponent 4,
// mantissa 177 and magnitude 22; code 8 gives 22 - 0x8000.
int Reconstruct(bool negative, int dqln, int y) {
  const int16_t dql = static_cast<int16_t>(dqln + (y >> 2));
  if (dql < 0) return negative ? -0x8000 : 0;
  const int16_t exponent = static_cast<int16_t>((dql >> 7) & 15);
  const int16_t mantissa = static_cast<int16_t>(128 + (dql & 127));
  const int16_t dq = static_cast<int16_t>((mantissa << 7) >> (14 - exponent));
  return negative ? dq - 0x8000 : dq;
}

// The value in the 4-bit exponent, 6-bit mantissa form, with bit 10 and up set for negatives.
int16_t FloatForm(int magnitude, bool negative) {
  const int exponent = Quan(magnitude, kPowers, 15);
  return static_cast<int16_t>((exponent << 6) + ((magnitude << 6) >> exponent) - (negative ? 0x400 : 0));
}

// The order matters: the transition test needs the old yl and td, and the coefficient updates need
// the old signs and differences, so the histories shift after them.
void Update(int y, int wi, int fi, int dq, int sr, int dqsez, G721State& s) {
  const int16_t pk0 = dqsez < 0 ? 1 : 0;
  int16_t magnitude = static_cast<int16_t>(dq & 0x7FFF);

  // Tone and transition detection.
  const int16_t ylInteger = static_cast<int16_t>(s.yl >> 15);
  const int16_t ylFraction = static_cast<int16_t>((s.yl >> 10) & 0x1F);
  const int16_t threshold1 = static_cast<int16_t>((32 + ylFraction) << ylInteger);
  // Above 9 the shift could pass 16 bits (63 << 10), so the threshold is fixed. The reset state
  // gives 34 << 1 = 68 and a dqThreshold of 51.
  const int16_t threshold2 = static_cast<int16_t>(ylInteger > 9 ? 31 << 10 : threshold1);
  const int16_t dqThreshold = static_cast<int16_t>((threshold2 + (threshold2 >> 1)) >> 1);
  const bool transition = s.td != 0 && magnitude > dqThreshold;

  // Scale factor adaptation.
  int yu = y + ((wi - y) >> 5);
  if (yu < 544) yu = 544;
  if (yu > 5120) yu = 5120;
  s.yu = static_cast<int16_t>(yu);
  // Leaks 1/64 per sample, so yl settles at 64 times yu: 34816 stays put with yu at 544.
  s.yl += s.yu + ((-s.yl) >> 6);

  int16_t a2p = 0;
  if (transition) {
    s.a[0] = s.a[1] = 0;
    for (int16_t& b : s.b) b = 0;
  } else {
    const int16_t pks1 = static_cast<int16_t>(pk0 ^ s.pk[0]);
    a2p = static_cast<int16_t>(s.a[1] - (s.a[1] >> 7));
    if (dqsez != 0) {
      const int16_t fa1 = static_cast<int16_t>(pks1 ? s.a[0] : -s.a[0]);
      if (fa1 < -8191) {
        a2p = static_cast<int16_t>(a2p - 0x100);
      } else if (fa1 > 8191) {
        a2p = static_cast<int16_t>(a2p + 0xFF);
      } else {
        a2p = static_cast<int16_t>(a2p + (fa1 >> 5));
      }
      if (pk0 ^ s.pk[1]) {
        // The limits allow for the step of 128 about to be taken, so a2p stays within 12288 either
        // way.
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p = static_cast<int16_t>(a2p - 0x80);
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p = static_cast<int16_t>(a2p + 0x80);
      }
    }
    s.a[1] = a2p;

    s.a[0] = static_cast<int16_t>(s.a[0] - (s.a[0] >> 8));
    if (dqsez != 0) s.a[0] = static_cast<int16_t>(pks1 == 0 ? s.a[0] + 192 : s.a[0] - 192);
    // Depends on the new a2p, so the second coefficient goes first: at a2p = 12288 the first is
    // held within 3072.
    const int16_t a1Limit = static_cast<int16_t>(15360 - a2p);
    if (s.a[0] < -a1Limit) {
      s.a[0] = static_cast<int16_t>(-a1Limit);
    } else if (s.a[0] > a1Limit) {
      s.a[0] = a1Limit;
    }

    for (int i = 0; i < 6; ++i) {
      s.b[i] = static_cast<int16_t>(s.b[i] - (s.b[i] >> 8));
      if (dq & 0x7FFF) s.b[i] = static_cast<int16_t>((dq ^ s.dq[i]) >= 0 ? s.b[i] + 128 : s.b[i] - 128);
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  if (magnitude == 0) {
    // A zero needs its own form, mantissa 32 and exponent 0, as FloatForm would give mantissa 0;
    // 0xFC20 is its negative twin.
    s.dq[0] = static_cast<int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    s.dq[0] = FloatForm(magnitude, dq < 0);
  }

  s.sr[1] = s.sr[0];
  if (sr == 0) {
    s.sr[0] = 0x20;
  } else if (sr > 0) {
    s.sr[0] = FloatForm(sr, false);
  } else if (sr > -32768) {
    magnitude = static_cast<int16_t>(-sr);
    s.sr[0] = FloatForm(magnitude, true);
  } else {
    s.sr[0] = static_cast<int16_t>(0xFC20);
  }

  s.pk[1] = s.pk[0];
  s.pk[0] = pk0;

  if (transition) {
    s.td = 0;
  } else {
    s.td = a2p < -11776 ? 1 : 0;
  }

  // Adaptation speed control.
  s.dms = static_cast<int16_t>(s.dms + ((fi - s.dms) >> 5));
  s.dml = static_cast<int16_t>(s.dml + (((fi << 2) - s.dml) >> 7));
  if (transition) {
    s.ap = 256;
  } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
    // Moves a sixteenth of the way to 512, as from 0 to 32; the other branch decays towards 0.
    s.ap = static_cast<int16_t>(s.ap + ((0x200 - s.ap) >> 4));
  } else {
    s.ap = static_cast<int16_t>(s.ap + ((-s.ap) >> 4));
  }
}

}  // namespace

void G721Reset(G721State& state) {
  state.yl = 34816;
  state.yu = 544;
  state.dms = 0;
  state.dml = 0;
  state.ap = 0;
  for (int i = 0; i < 2; ++i) {
    state.a[i] = 0;
    state.pk[i] = 0;
    state.sr[i] = 32;
  }
  for (int i = 0; i < 6; ++i) {
    state.b[i] = 0;
    state.dq[i] = 32;
  }
  state.td = 0;
}

uint8_t G721Encode(int16_t sample, G721State& state) {
  const int16_t sl = static_cast<int16_t>(sample >> 2);
  const int16_t sezi = static_cast<int16_t>(PredictZero(state));
  const int16_t sez = static_cast<int16_t>(sezi >> 1);
  const int16_t se = SignalEstimate(sezi, state);
  const int16_t d = static_cast<int16_t>(sl - se);
  const int16_t y = static_cast<int16_t>(StepSize(state));
  const int i = Quantize(d, y);
  const int16_t dq = static_cast<int16_t>(Reconstruct(i & 8, kDequantizerLog[i], y));
  // A negative dq has its sign bit masked away and its magnitude subtracted.
  const int16_t sr = static_cast<int16_t>(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
  const int16_t dqsez = static_cast<int16_t>(sr + sez - se);
  Update(y, kScaleMultiplier[i] << 5, kTransition[i], dq, sr, dqsez, state);
  return static_cast<uint8_t>(i);
}

int16_t G721Decode(uint8_t code, G721State& state) {
  const int i = code & 0x0F;
  const int16_t sezi = static_cast<int16_t>(PredictZero(state));
  const int16_t sez = static_cast<int16_t>(sezi >> 1);
  const int16_t se = SignalEstimate(sezi, state);
  const int16_t y = static_cast<int16_t>(StepSize(state));
  const int16_t dq = static_cast<int16_t>(Reconstruct(i & 8, kDequantizerLog[i], y));
  const int16_t sr = static_cast<int16_t>(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
  const int16_t dqsez = static_cast<int16_t>(sr - se + sez);
  Update(y, kScaleMultiplier[i] << 5, kTransition[i], dq, sr, dqsez, state);
  // 8191 << 2 is 32764, but 8192 << 2 would not fit in 16 signed bits; -8192 << 2 is exactly
  // -32768.
  if (sr >= 8192) return 32767;
  if (sr < -8192) return -32768;
  return static_cast<int16_t>(sr << 2);
}
