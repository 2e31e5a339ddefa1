// The per-sample reverberation network. Per channel: four early-reflection taps on the input and
// three feedback sections, each section's output summed with two neighbouring taps and passed
// through its own all-pass; the sum delayed by the early-reflection time with the taps added again,
// split into three bands whose gains form the equaliser, and mixed with the dry signal.
//
// Parameters (SetParameter): 0 reflection type (0..3; others keep the loaded tables), which
// recomputes every delay and gain from the values stored before; 1 reverberation length ms;
// 2 early-reflection time ms; 3 spread ms; 4 dry gain; 5 wet gain; 6, 7, 8 low, middle and high
// band gains (linear). Types 1 to 8 only store.
#pragma once

#include <array>
#include <vector>

#include "effects/dspcore/dsp_blocks.h"
#include "effects/dspcore/dsp_core.h"

class ReverbCore final : public DspCore {
 public:
  struct Channel {
    Z preDelay;
    std::array<Z, 4> taps;
    std::array<AllPassComb, 3> feedback;
    ButterworthLowPass low500, low1000;
    ButterworthHighPass high500, high1000;
    std::array<AllPass, 3> allPasses;
  };

  void Process(const float* in, float* out, int channel) override;
  float Step(float x, int channel) {
    float y;
    Process(&x, &y, channel);
    return y;
  }
  int Init(int channels, int sampleRate) override;
  // 1, or 0 when a recomputation left a line without a buffer.
  int SetParameter(int type, float value) override;
  int GetParameter(int type, float* value) override;

  const Channel& ChannelState(int index) const { return perChannel_[static_cast<std::size_t>(index)]; }
  // The tap gains as applied (taps 2 and 4 inverted).
  const std::array<float, 4>& TapGains() const { return tapGains_; }
  float EffectiveTimeMs() const;

 private:
  void LoadTables(int type);
  bool Recompute();

  std::array<float, 3> feedbackMs_{};
  std::array<float, 3> allPassSamples_{};
  std::array<float, 3> allPassGains_{};
  std::array<float, 3> innerGains_{};
  std::array<float, 4> tapMs_{};
  std::array<float, 4> tapGains_{};
  std::vector<Channel> perChannel_;
  int32_t type_ = 0;
  int32_t lengthMs_ = 0;
  int32_t earlyMs_ = 0;
  int32_t spreadMs_ = 0;
  float lowGain_ = 1, middleGain_ = 1, highGain_ = 1;
  bool tablesLoaded_ = false;
};
