// The noise gate core: per channel, a quiet run (no sample above the threshold) longer than 20 ms
// between loud samples fades out over the release time, stays silent, and fades in over the attack
// time before the next loud sample. A run still open at the end of a block is undecided, so its
// frames wait in the working buffer for the next block; output therefore lags input, and the drain
// gates a trailing run and emits everything held.
//
// The working buffer holds every frame not yet emitted, with the gains each channel has decided
// applied in place. A channel tests each sample once, when it arrives, so a frame decided by one
// channel but held for another keeps its gains.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"

class NoiseGateCore : public SampleEngine {
 public:
  static constexpr int kMaxChannels = 6;

  // A new value emits the held frames as they stand (nothing is lost) and restarts the gate.
  void SetThreshold(double dB);
  void SetAttack(int ms);
  void SetRelease(int ms);
  void SetDrain(bool drain) { drain_ = drain; }

  // Takes all `frames` input frames (none while draining) and writes at most `capacity` frames to
  // `out`; *written gets their number. S_FALSE when draining and nothing is held any more.
  HRESULT Process(const BYTE* in, int frames, BYTE* out, int capacity, int* written);

  // Frames taken but not yet emitted.
  int Held() const { return static_cast<int>(count_); }

 private:
  struct Channel {
    bool inRun = true;      // inside a quiet run
    bool gated = false;     // the open run was already found long enough and partly silenced
    int64_t runStart = 0;   // stream frame where the quiet run began
    int64_t decided = 0;    // stream frame before which this channel's gains are final
    int64_t fadeStep = -1;  // release steps applied in the run; -1 when none remain
  };

  void ResetState();
  void Scan(int c, int64_t from, int64_t to);
  void CloseRun(Channel& ch, int c, int64_t loud);
  void HoldRun(Channel& ch, int c, int64_t end);
  void DrainRun(Channel& ch, int c, int64_t end);
  // Release fade from ch.decided for up to `limit` frames, then silence to `to`.
  int64_t FadeOut(Channel& ch, int c, int64_t to, int64_t limit);
  double Read(int64_t frame, int c) const;
  void Scale(int64_t frame, int c, double gain);
  int64_t RemainingRelease(const Channel& ch) const;
  double Rate() const;

  double threshold_ = -20.0;
  int attack_ = 1;
  int release_ = 1;
  bool drain_ = false;
  std::array<Channel, kMaxChannels> channels_{};
  std::vector<BYTE> buffer_;  // frames origin_ .. base_ + count_; those before base_ are emitted
  int64_t origin_ = 0;
  int64_t base_ = 0;          // the first frame not yet emitted
  int64_t count_ = 0;         // frames held
  double level_ = 0;  // threshold as an amplitude of the raw sample values, per block
};
