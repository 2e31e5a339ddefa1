/*
 * Smooths a signal's power into an envelope and turns the envelope into a linear gain. Follow
 * stores each new envelope for the next call, so samples must arrive in order; GainFor changes
 * nothing and can be called for any envelope value.
 */
#include "effects/compressor/compressor_channel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kLn10 = 2.3025851249694824;     // single-precision ln 10
// Keeps the logarithm's argument above zero: an envelope of 0 reads as -300 dB.
constexpr double kTiny = static_cast<double>(1e-30f);

}  // namespace

double CompressorChannel::Follow(double power) {
  const double next = NextEnvelope(envelope.State(), power, envelope);
  envelope.SetState(next);
  return next;
}

double CompressorChannel::GainFor(double e) const {
  const double level = 10.0 * std::log10(kDetectorScale * e + kTiny);
  double gain = 1.0;
  if (thresholdDb < level) {
    const double over = level - thresholdDb;
    // With a threshold of -20, a ratio of 4 and a level of -8, over is 12 and the reduction 12 x
    // 0.75 = 9 dB, a gain of about 0.355.
    gain = std::exp(-0.05 * kLn10 * std::min(over, over * (1.0 - reciprocalRatio)));
  }
  return gain * outputGain;
}

double CompressorChannel::QuietBound() const { return std::pow(10.0, 0.1 * thresholdDb) * (1.0 - 1e-9); }

bool CompressorChannel::Quiet(double e, double bound) { return kDetectorScale * e + kTiny < bound; }

double CompressorChannel::ProcessSample(double x) {
  const double gain = GainFor(Follow(x * x));
  state_ = gain;
  return x * gain;
}

int CompressorChannel::ProcessBlock(float* frames, int count, int channels, float ceiling) {
  for (int f = 0; f < count; ++f) {
    float* frame = frames + static_cast<std::ptrdiff_t>(f) * channels;
    double loudest = 0.0;
    for (int c = 0; c < channels; ++c) loudest = std::max(loudest, static_cast<double>(frame[c]) * frame[c]);
    double gain = GainFor(Follow(loudest));
    state_ = gain;
    if (gain * ceiling > 1.0) gain = gain / (gain * ceiling);
    for (int c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * gain);
  }
  return count;
}
