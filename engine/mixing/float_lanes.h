// Eight-float lanes for the float mixing loops, through the compiler's vector types: one multiply
// and one add per lane, each rounded to single precision (the loops are built without
// contraction into fused multiply-adds), so the result is the same whatever the instruction set.
#pragma once

#include <cstdint>
#include <cstring>

namespace mixing {

using Lanes = float __attribute__((vector_size(32)));
using LaneInts = int32_t __attribute__((vector_size(32)));

inline Lanes LoadLanes(const float* at) {
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void StoreLanes(float* at, Lanes v) { std::memcpy(at, &v, sizeof v); }
inline Lanes SplatLanes(float v) { return Lanes{v, v, v, v, v, v, v, v}; }
inline Lanes AbsLanes(Lanes v) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneInts>(v) & 0x7FFFFFFF); }
// Keeps the larger magnitude per lane; a NaN never replaces a peak.
inline Lanes PeakLanes(Lanes peak, Lanes v) {
  const Lanes a = AbsLanes(v);
  return a > peak ? a : peak;
}
// Lanes of a period-P pattern (P divides 24) starting at pattern position `phase`.
inline Lanes PatternLanes(const float* pattern, int period, int phase) {
  Lanes v;
  for (int k = 0; k < 8; ++k) v[k] = pattern[(phase + k) % period];
  return v;
}

}  // namespace mixing
