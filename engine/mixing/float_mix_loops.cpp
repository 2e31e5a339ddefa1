/*
 * Adds source samples into a mix bus in blocks of 24 floats, held as three eight-float vectors,
 * with a scalar loop for the remainder. As 24 is a multiple of both 2 and 6, a lane stays with one
 * channel in stereo and 5.1 alike. Peaks are taken before the gain and carry over between calls,
 * so callers zero them first and reduce them per channel at the end.
 */
#include "engine/mixing/float_mix_loops.h"

#include <cmath>

#include "engine/mixing/float_lanes.h"
#include "common/dsp/vector_clones.h"

namespace mixing {

namespace {

inline void PeakScalar(float* peak, float x) {
  const float a = std::fabs(x);
  if (a > *peak) *peak = a;
}

}  // namespace

VS_VECTOR_CLONES void AddPlain(float* __restrict bus, const float* __restrict x, size_t n, float* __restrict peaks) {
  Lanes p0 = LoadLanes(peaks), p1 = LoadLanes(peaks + 8), p2 = LoadLanes(peaks + 16);
  size_t j = 0;
  for (; j + kPeakLanes <= n; j += kPeakLanes) {
    const Lanes x0 = LoadLanes(x + j), x1 = LoadLanes(x + j + 8), x2 = LoadLanes(x + j + 16);
    StoreLanes(bus + j, LoadLanes(bus + j) + x0);
    StoreLanes(bus + j + 8, LoadLanes(bus + j + 8) + x1);
    StoreLanes(bus + j + 16, LoadLanes(bus + j + 16) + x2);
    p0 = PeakLanes(p0, x0);
    p1 = PeakLanes(p1, x1);
    p2 = PeakLanes(p2, x2);
  }
  StoreLanes(peaks, p0);
  StoreLanes(peaks + 8, p1);
  StoreLanes(peaks + 16, p2);
  // j is a multiple of 24 here, so lane equals j % 24: n = 30 leaves six floats for lanes 0 to 5.
  // The next call starts at lane 0 again, so n must be whole frames.
  for (size_t lane = 0; j < n; ++j, ++lane) {
    bus[j] = bus[j] + x[j];
    PeakScalar(peaks + lane, x[j]);
  }
}

VS_VECTOR_CLONES void AddScaled(float* __restrict bus, const float* __restrict x, size_t n, const float* __restrict pattern,
                                float* __restrict peaks) {
  const Lanes g0 = LoadLanes(pattern), g1 = LoadLanes(pattern + 8), g2 = LoadLanes(pattern + 16);
  Lanes p0 = LoadLanes(peaks), p1 = LoadLanes(peaks + 8), p2 = LoadLanes(peaks + 16);
  size_t j = 0;
  for (; j + kPeakLanes <= n; j += kPeakLanes) {
    const Lanes x0 = LoadLanes(x + j), x1 = LoadLanes(x + j + 8), x2 = LoadLanes(x + j + 16);
    StoreLanes(bus + j, LoadLanes(bus + j) + g0 * x0);
    StoreLanes(bus + j + 8, LoadLanes(bus + j + 8) + g1 * x1);
    StoreLanes(bus + j + 16, LoadLanes(bus + j + 16) + g2 * x2);
    p0 = PeakLanes(p0, x0);
    p1 = PeakLanes(p1, x1);
    p2 = PeakLanes(p2, x2);
  }
  StoreLanes(peaks, p0);
  StoreLanes(peaks + 8, p1);
  StoreLanes(peaks + 16, p2);
  for (size_t lane = 0; j < n; ++j, ++lane) {
    // Product and sum are rounded separately, as in the vector loop, so a sample gets the same
    // result in either.
    const float product = pattern[lane] * x[j];
    bus[j] = bus[j] + product;
    PeakScalar(peaks + lane, x[j]);
  }
}

VS_VECTOR_CLONES void AddMonoToStereo(float* __restrict bus, const float* __restrict s, size_t frames, float gL, float gR,
                                      float* __restrict peak) {
  const bool plain = gL == 1.0f && gR == 1.0f;
  const Lanes g{gL, gR, gL, gR, gL, gR, gL, gR};
  // Each mono sample is doubled into an L/R pair: low gives s0 s0 s1 s1 s2 s2 s3 s3, high does the
  // same for s4 to s7, in step with the alternating gains.
  const LaneInts low{0, 0, 1, 1, 2, 2, 3, 3};
  const LaneInts high{4, 4, 5, 5, 6, 6, 7, 7};
  Lanes p = SplatLanes(0);
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const Lanes v = LoadLanes(s + i);
    const Lanes a = __builtin_shuffle(v, low);
    const Lanes b = __builtin_shuffle(v, high);
    float* at = bus + 2 * i;
    if (plain) {
      StoreLanes(at, LoadLanes(at) + a);
      StoreLanes(at + 8, LoadLanes(at + 8) + b);
    } else {
      StoreLanes(at, LoadLanes(at) + g * a);
      StoreLanes(at + 8, LoadLanes(at + 8) + g * b);
    }
    p = PeakLanes(p, v);
  }
  float m = *peak;
  // Folds the eight lanes into the caller's running peak, which the scalar tail then extends.
  for (int k = 0; k < 8; ++k) m = p[k] > m ? p[k] : m;
  for (; i < frames; ++i) {
    if (plain) {
      bus[2 * i] = bus[2 * i] + s[i];
      bus[2 * i + 1] = bus[2 * i + 1] + s[i];
    } else {
      const float l = gL * s[i];
      const float r = gR * s[i];
      bus[2 * i] = bus[2 * i] + l;
      bus[2 * i + 1] = bus[2 * i + 1] + r;
    }
    PeakScalar(&m, s[i]);
  }
  *peak = m;
}

float ChannelPeak(const float* peaks, size_t period, size_t channel) {
  float m = 0;
  // Period 6 and channel 3 visit lanes 3, 9, 15 and 21.
  for (size_t lane = channel; lane < kPeakLanes; lane += period) m = peaks[lane] > m ? peaks[lane] : m;
  return m;
}

}  // namespace mixing
