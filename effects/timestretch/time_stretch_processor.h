// The time stretch's processing core: the time-scale engine for one stream, rebuilt when the
// ratio changes, with 16-bit blocks brought to float before it and back after it. At ratio 1.0
// the block is copied and the engine is not fed.
#pragma once

#include <memory>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/timescale/time_scale_engine.h"
#include "kernel/errors.h"

// What the streaming side hands the engine before every block.
struct TimeStretchWorking {
  float ratio = 1.0f;
  int32_t thresholdDb = 0;  // 0 when attack information is off
  int32_t rampInMs = 0;
  int32_t rampOutMs = 0;
  int32_t holdMs = 0;
  float gainDb = 0.0f;
};

class TimeStretchProcessor : public SampleEngine {
 public:
  // A fresh engine for the bound formats: E_INVALIDARG for a format without rate or channels,
  // E_OUTOFMEMORY when it can't be had.
  HRESULT Start();
  // One block (or, draining, one pass of the tail): takes *inFrames frames and reports those it
  // took; *outFrames holds the capacity on entry and the frames written on return. S_FALSE once
  // the drain has given everything.
  HRESULT Process(const TimeStretchWorking& w, bool draining, const BYTE* in, int* inFrames, BYTE* out, int* outFrames);

  const TimeScaleEngine* Engine() const { return engine_.get(); }
  // Engines built since Start, Start's own included.
  int EnginesBuilt() const { return built_; }

 private:
  HRESULT Rebuild();

  std::unique_ptr<TimeScaleEngine> engine_;
  WaveFormat floatFormat_;
  std::vector<float> inFloats_;
  std::vector<float> outFloats_;
  int built_ = 0;
};
