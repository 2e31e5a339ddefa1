// The pitch shift's processing core: the resampler alone, or chained with the time-scale engine
// when the length is kept and the shift is within an octave. The stage that lengthens comes first:
// raising, the engine stretches by 2^(s/12) and the resampler shortens; lowering, the resampler
// lengthens and the engine shrinks. Both stages run in float; 16-bit blocks are converted around
// them. The drain empties the stages in stream order (raising: the engine's tail, then the
// resampler's; lowering: the resampler's, then the engine's), over as many passes as the output
// room needs.
#pragma once

#include <memory>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/pitchshift/pitch_resampler.h"
#include "effects/timescale/time_scale_engine.h"
#include "kernel/errors.h"

class PitchShiftProcessor : public SampleEngine {
 public:
  // The engine at `engineFactor` (the factor of the previous stream's engine, 0 at first), the
  // resampler at `semitones`, and an intermediate buffer of `intermediateBytes` bytes. E_INVALIDARG
  // for a format without rate or channels, E_OUTOFMEMORY when memory can't be had.
  HRESULT Start(float engineFactor, int semitones, size_t intermediateBytes);
  // One block (or, draining, one pass of the tail): *inFrames frames offered and reported taken;
  // *outFrames holds the capacity on entry and the frames written on return. S_FALSE once the
  // drain has given everything.
  HRESULT Process(int semitones, int sameLength, bool draining, const BYTE* in, int* inFrames, BYTE* out, int* outFrames);

  float EngineFactor() const { return engineFactor_; }
  const TimeScaleEngine* Engine() const { return engine_.get(); }
  const PitchResampler* Resampler() const { return resampler_.get(); }
  size_t IntermediateFrames() const { return intermediate_.size() / channels_; }

 private:
  HRESULT BuildEngine(float factor);
  HRESULT EnsureEngine(float factor);
  HRESULT Intermediate(size_t frames);
  // The stages on float frames; `target` holds `capacity` frames.
  HRESULT Resample(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity, DWORD* n, bool* done);
  HRESULT Raise(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity, DWORD* n, bool* done);
  HRESULT Lower(int s, bool draining, const float* source, DWORD frames, float* target, DWORD capacity, DWORD* n, bool* done);

  WaveFormat floatFormat_;
  size_t channels_ = 1;
  float engineFactor_ = 0.0f;
  std::unique_ptr<TimeScaleEngine> engine_;
  std::unique_ptr<PitchResampler> resampler_;
  std::vector<float> intermediate_;
  std::vector<float> inFloats_;
  std::vector<float> outFloats_;
  bool firstStageDone_ = false;  // during the drain: the stage that comes first is empty
};
