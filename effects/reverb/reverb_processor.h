// The reverb's per-stream processor: the reverberation core over the stream's frames, with the
// 16-bit conversion around it (s x 2^-15 in, trunc(f x 32768) limited out) and the tail of
// silence fed through the network at the end of the stream.
#pragma once

#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/reverb/reverb_core.h"
#include "kernel/errors.h"

class ReverbProcessor : public SampleEngine {
 public:
  // Builds the core for the input's channels and rate and the conversion buffers; E_OUTOFMEMORY
  // when they cannot be had.
  HRESULT Prepare();
  ReverbCore& Core() { return core_; }
  // Set for the drain; a block with input clears it, so that a later drain plays a whole tail.
  void SetDrain(bool drain);

  // Takes min(`frames`, capacity) input frames and writes as many; *outFrames holds the output
  // capacity on entry. Draining, writes up to the capacity of the tail, trunc(rate x length / 1000)
  // frames in all, and answers S_FALSE once it has all left.
  HRESULT Process(const BYTE* in, int frames, BYTE* out, int* outFrames);


 private:
  HRESULT Reserve(size_t samples);
  void Run(const float* in, float* out, int frames);

  ReverbCore core_;
  bool drain_ = false;
  bool tailStarted_ = false;
  int64_t tailLeft_ = 0;
  std::vector<float> inBuffer_;
  std::vector<float> outBuffer_;
};
