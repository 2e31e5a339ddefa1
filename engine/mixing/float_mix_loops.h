// The vector loops of the float mix kernels. Each adds into a bus and keeps, per lane of a
// 24-float period, the largest |x| it added from, which the kernels turn into channel peaks.
#pragma once

#include <cstddef>

namespace mixing {

inline constexpr size_t kPeakLanes = 24;

// bus[j] += x[j] for n floats.
void AddPlain(float* bus, const float* x, size_t n, float* peaks);
// bus[j] += pattern[j % 24] x x[j]; the pattern repeats the gains of one frame.
void AddScaled(float* bus, const float* x, size_t n, const float* pattern, float* peaks);
// A mono source into a stereo bus: bus[2i] += gL x s[i], bus[2i + 1] += gR x s[i]; exactly 1.0 on
// both sides adds without multiplying. Peaks of |s| in peaks[0].
void AddMonoToStereo(float* bus, const float* s, size_t frames, float gL, float gR, float* peak);

// The largest of lanes c, c + period, ... of a peak set.
float ChannelPeak(const float* peaks, size_t period, size_t channel);

}  // namespace mixing
