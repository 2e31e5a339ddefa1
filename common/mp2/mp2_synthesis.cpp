#include "common/mp2/mp2_synthesis.h"

#include <cmath>
#include <cstring>

#include "common/dsp/vector_clones.h"
#include "common/mp2/mp2_tables.h"

namespace {

struct Tables {
  alignas(32) double window[512];
  double dctScale[32][16] = {};
  Tables() {
    for (int i = 0; i < 512; ++i) window[i] = RoundTo9Decimals(kMp2WindowUnits[i] / 65536.0);
    for (int h = 1; h <= 16; h *= 2) {
      const int n = 2 * h;
      for (int k = 0; k < h; ++k) dctScale[h][k] = 1.0 / (2 * std::cos(3.14159265358979323846 * (2 * k + 1) / (2 * n)));
    }
  }
};

const Tables& Shared() {
  static const Tables tables;
  return tables;
}

// DCT-II of N points by the even/odd split: the even outputs are the DCT of the folded sums, the
// odd ones follow from the DCT of the scaled differences. T is one value or four sets' lanes.
template <int N, typename T>
inline void Dct(const T* in, T* out, const double (*scale)[16]) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int h = N / 2;
    T even[h], odd[h], evenOut[h], oddOut[h];
    const double* s = scale[h];
    for (int k = 0; k < h; ++k) {
      even[k] = in[k] + in[N - 1 - k];
      odd[k] = (in[k] - in[N - 1 - k]) * s[k];
    }
    Dct<h>(even, evenOut, scale);
    Dct<h>(odd, oddOut, scale);
    for (int r = 0; r < h - 1; ++r) {
      out[2 * r] = evenOut[r];
      out[2 * r + 1] = oddOut[r] + oddOut[r + 1];
    }
    out[N - 2] = evenOut[h - 1];
    out[N - 1] = oddOut[h - 1];
  }
}

// V[i] = sum cos((16 + i)(2k + 1) pi / 64) S[k]: the 32-point DCT-II X of S gives V[i] = X[16 + i]
// for i < 16 and V[48 + m] = -X[m]; the rest follows by symmetry. `at` picks one set's value.
template <typename Pick>
inline void Spread(Pick at, double* v) {
  for (int i = 0; i < 16; ++i) {
    v[i] = at(16 + i);
    v[32 - i] = -at(16 + i);
  }
  v[16] = 0;
  for (int m = 0; m < 16; ++m) {
    v[48 + m] = -at(m);
    if (m > 0) v[48 - m] = -at(m);
  }
}

// Four values of four sets (rows k..k+3 of x) turned into four values of each set.
inline void Transpose(const Mp2Lanes* x, Mp2Lanes column[4]) {
  const Mp2Lanes t0 = __builtin_shufflevector(x[0], x[1], 0, 4, 2, 6);
  const Mp2Lanes t1 = __builtin_shufflevector(x[0], x[1], 1, 5, 3, 7);
  const Mp2Lanes t2 = __builtin_shufflevector(x[2], x[3], 0, 4, 2, 6);
  const Mp2Lanes t3 = __builtin_shufflevector(x[2], x[3], 1, 5, 3, 7);
  column[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  column[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  column[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  column[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// -v, last lane first, stored at p.
inline void StoreNegatedReversed(double* p, const Mp2Lanes& v) {
  const Mp2Lanes negated = -v;
  Mp2Store(p, __builtin_shufflevector(negated, negated, 3, 2, 1, 0));
}

// The spread of Spread, four values at a time: V[i] and -V[32 - i] from X[16 + i], V[48 + m] and
// V[48 - m] from -X[m] (V[48] twice, with the same value).
VS_VECTOR_CLONES void MatrixFrame(const Mp2Synthesis::Lanes (*blocks)[32], double* v, const Tables& t) {
  for (int b = 0; b < Mp2Synthesis::kSets / 4; ++b) {
    Mp2Synthesis::Lanes x[32];
    Dct<32>(blocks[b], x, t.dctScale);
    double* set = v + 64 * 4 * b;
    for (int l = 0; l < 4; ++l) set[64 * l + 16] = 0;
    for (int i = 0; i < 16; i += 4) {
      Mp2Lanes column[4];
      Transpose(x + 16 + i, column);
      for (int l = 0; l < 4; ++l) {
        Mp2Store(set + 64 * l + i, column[l]);
        StoreNegatedReversed(set + 64 * l + 29 - i, column[l]);
      }
      Transpose(x + i, column);
      for (int l = 0; l < 4; ++l) {
        Mp2Store(set + 64 * l + 48 + i, -column[l]);
        StoreNegatedReversed(set + 64 * l + 45 - i, column[l]);
      }
    }
  }
}

// Set n's output sums, over i < 8, the first half of V(n - 2i) times window run 64 i and the
// second half of V(n - 2i - 1) times the run after it; `newest` is V(n).
VS_VECTOR_CLONES uint64_t WindowFrame(const double* newest, int16_t pcm[Mp2Synthesis::kSets][32],
                                      const double* window) {
  uint64_t clipped = 0;
  for (int set = 0; set < Mp2Synthesis::kSets; ++set) {
    const double* v = newest + 64 * set;
    double acc[32] = {};
    for (int i = 0; i < 8; ++i) {
      const double* p = v - 128 * i;
      const double* q = v - 128 * i - 64 + 32;
      const double* w0 = window + 64 * i;
      const double* w1 = w0 + 32;
      for (int j = 0; j < 32; ++j) acc[j] += p[j] * w0[j] + q[j] * w1[j];
    }
    // Rounded halves away from zero: y = 32768 acc + copysign(0.5, acc) truncated. trunc(y) passes
    // 32767 exactly when y >= 32768 and falls below -32768 when y <= -32769; in between the
    // conversion truncates. Separate passes over the 32 values, each of which vectorises.
    double bounded[32];
    int64_t outside = 0;
    for (int j = 0; j < 32; ++j) {
      const double y = acc[j] * 32768 + std::copysign(0.5, acc[j]);
      const bool high = y >= 32768, low = y <= -32769;
      outside += high | low;
      bounded[j] = high ? 32767 : low ? -32768 : y;
    }
    clipped += static_cast<uint64_t>(outside);
    int32_t whole[32];
    for (int j = 0; j < 32; ++j) whole[j] = static_cast<int32_t>(bounded[j]);
    for (int j = 0; j < 32; ++j) pcm[set][j] = static_cast<int16_t>(whole[j]);
  }
  return clipped;
}

}  // namespace

Mp2Synthesis::Mp2Synthesis() {
  Shared();
  Reset();
}

void Mp2Synthesis::Reset() {
  std::memset(v_, 0, sizeof v_);
}

void Mp2Synthesis::Matrix(const double s[32], double v[64]) {
  double x[32];
  Dct<32>(s, x, Shared().dctScale);
  Spread([&](int k) { return x[k]; }, v);
}

uint64_t Mp2Synthesis::Run(const Lanes samples[kSets / 4][32], int16_t pcm[kSets][32]) {
  const Tables& t = Shared();
  double* frame = v_ + 64 * kHistory;
  MatrixFrame(samples, frame, t);
  const uint64_t clipped = WindowFrame(frame, pcm, t.window);
  std::memmove(v_, v_ + 64 * kSets, sizeof(double) * 64 * kHistory);
  return clipped;
}
