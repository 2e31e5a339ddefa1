// One channel slot of the dynamics processor: an envelope follower and the gain computer over it.
// The processor's own block loop uses slot 0's envelope and values for all channels; the per-sample
// and per-block entries here serve callers that limit floats directly.
#pragma once

#include <algorithm>
#include <cmath>

#include "effects/compressor/signal_units.h"

class CompressorChannel : public SignalUnit {
 public:
  // The detected level is the mean square times 2: a sine reads at its peak level, so a tone at
  // the threshold in dBFS meets the knee.
  static constexpr double kDetectorScale = 2.0;

  void SetSampleRate(double rate) override {
    sampleRate_ = rate;
    envelope.SetSampleRate(rate);
  }
  void Reset() override {
    envelope.Reset();
    SetSampleRate(sampleRate_);
  }
  // x times the gain its level calls for; the result is kept as the state.
  double Process(double x) override { return ProcessSample(x); }
  double ProcessSample(double x);
  // Interleaved float frames in place, detected on the loudest channel of each frame; the gain is
  // held so that gain x ceiling never exceeds 1. Returns count.
  int ProcessBlock(float* frames, int count, int channels, float ceiling);

  // The envelope's next value for a power p: release while the envelope is at or above it.
  double Follow(double power);
  // Follow's step from envelope e, for loops that keep the envelope in a register.
  static double NextEnvelope(double e, double power, const EnvelopeFollower& follower) {
    // The floor holds the envelope, not each sample's power: raising a tone's quiet half-cycles
    // would read it louder than it is.
    const double p = std::fabs(power);
    const double c = e >= p ? follower.releaseCoefficient : follower.attackCoefficient;
    return std::max(p + (e - p) * c, follower.floor);
  }
  // The gain for an envelope value, the output gain factor included.
  double GainFor(double envelopeValue) const;
  // A detector bound under the threshold by far more than the logarithm's rounding: an envelope
  // value whose level reads below it surely has GainFor = the output gain, with no logarithm.
  double QuietBound() const;
  static bool Quiet(double envelopeValue, double bound);

  EnvelopeFollower envelope;
  double thresholdDb = -12.0;
  double outputGain = 1.0;
  double ratio = 1.0;
  double reciprocalRatio = 1.0;
  double attackTime = 0.0;
  double releaseTime = 0.0;
};
