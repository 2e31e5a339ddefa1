// The PCM converter's channel steps: two channels mixed down to one (0.5 left + 0.5 right), and one
// channel spread to two equal ones, in place.
#pragma once

#include "common/dsp/sample_engine.h"

class ChannelEngine : public SampleEngine {
 public:
  enum class Shape { kMixDown, kSpread };

  explicit ChannelEngine(Shape shape) : shape_(shape) {}
  Shape GetShape() const { return shape_; }

  // Mix-down from `source` (two channels, input bytes) into `target` (one channel, output bytes);
  // the two may be the same buffer.
  void MixDown(const void* source, DWORD frames, void* target) const;
  // Spread of `frames` mono samples of output bytes into as many stereo frames, in place.
  void Spread(void* data, DWORD frames) const;

 private:
  Shape shape_;
};
