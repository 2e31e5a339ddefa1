// The compressor/limiter core: one gain for all channels from their combined mean-square level,
// a threshold and a ratio, smoothed by attack and release coefficients and applied to the signal
// delayed by a short look-ahead. The output stays aligned with the input: the look-ahead frames are
// held back at the start and emitted by the drain, so a stream keeps its length.
//
// The owner sets, before each block, SetThreshold, SetRatio, SetGain, SetDrain, SetAttack and
// SetRelease in that order, then calls Process. Interleaved 16-bit PCM or 32-bit float, up to six
// channels; the output format is the input's.
#pragma once

#include <array>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/compressor/compressor_channel.h"
#include "kernel/errors.h"

class DynamicsProcessor : public SampleEngine {
 public:
  static constexpr int kMaxChannels = 6;

  void SetThreshold(double dB);
  void SetRatio(double ratio);
  void SetGain(double dB);
  void SetDrain(int drain) { drain_ = drain; }
  // Attack times under 12 ms follow a cubic curve: 6 ms acts as 1.5 ms.
  void SetAttack(double seconds);
  void SetRelease(double seconds);

  // Takes min(`frames`, capacity) input frames (none for the drain) and writes as many or fewer;
  // *written holds the output capacity on entry and the frames written on return. The first non-empty
  // block fixes the look-ahead: min(release / 2, 1 ms, that block's frames - 1), at most 191
  // frames. A drain emits the frames still held, as many as the capacity allows.
  HRESULT Process(const BYTE* in, int frames, BYTE* out, int* written);

  // Frames taken and not yet emitted.
  int Held() const { return held_; }
  int LookAhead() const { return lines_[0].GetDelay(); }
  double Attack() const { return attack_; }
  double LastGain() const { return channels_[0].State(); }
  const CompressorChannel& Channel(int i) const { return channels_[static_cast<size_t>(i)]; }

 private:
  void Setup(int frames);
  void UpdateRate(CompressorChannel& channel) const;
  void RunBlock(const BYTE* in, int frames, BYTE* out, int* written, bool drain);
  template <WORD kBytes>
  int RunFrames(const BYTE* in, int frames, BYTE* out, bool drain);

  double threshold_ = 0.0;
  double ratio_ = 1.0;
  double gain_ = 0.0;
  double attack_ = 0.0;
  double release_ = 0.0;
  int latency_ = 0;
  int drain_ = 0;
  std::array<CompressorChannel, kMaxChannels> channels_{};
  std::array<SampleDelayLine, kMaxChannels> lines_{};
  bool firstCall_ = true;
  int held_ = 0;
  std::vector<BYTE> scratch_;
};
