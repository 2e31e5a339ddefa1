// The spectral stretch of the phase vocoder: synthesis frames at a fixed hop read the analysis
// frames at a step of m = 1 / ratio frames, magnitudes interpolated linearly between the two
// neighbouring analysis frames and phases accumulated from their phase difference, starting from
// the phases of the stream's first analysis frame.
//
// Each analysis frame's magnitudes and phase directions (unit vectors) are computed once, when a
// synthesis frame first reads it, and reused by every other synthesis frame of the block that
// reads it; the last frame's values carry into the next block, whose first frame it is. The
// running phases are kept as unit vectors too: adding the phase difference of two frames, reduced
// by whole turns, is turning by the one frame's direction against the other's, which takes no
// angle, sine or cosine.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "effects/timescale/frame_pool.h"

class PhaseVocoder {
 public:
  void Init(size_t n);
  size_t Size() const { return n_; }

  // The frames of one block into `synthesis` (its previous frames go back to `pool`); base advances
  // by the analysis frames used up (all but the last), produced by the synthesis frames made.
  // Returns the number of synthesis frames.
  size_t Stretch(double m, uint64_t& base, uint64_t& produced, const std::deque<float*>& analysis,
                 std::deque<float*>& synthesis, FramePool& pool);

  // How many synthesis frames a block of `frames` analysis frames yields.
  static size_t CountFrames(double m, uint64_t base, uint64_t produced, size_t frames);

  // The running synthesis phase of bin k, in [-pi, pi].
  double Phase(size_t k) const;

 private:
  struct Polar {
    std::vector<float> magnitude;
    // The direction of each bin, (cos, sin) of its angle; a bin of zero magnitude points at the
    // angle its signed zeros give, 0 or pi.
    std::vector<double> cosine, sine;
    bool ready = false;
  };
  const Polar& PolarOf(size_t index, const float* frame);

  size_t n_ = 0;
  size_t bins_ = 0;
  // (cos, -sin) of the running phase ph: the direction of the bin in the synthesis frame.
  std::vector<double> re_, im_;
  std::vector<Polar> polar_;  // by position in the analysis queue
  bool started_ = false;
};
