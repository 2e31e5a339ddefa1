// Changes the duration of interleaved 32-bit float audio by a ratio from 0.5 to 2.0 (output
// length = input length x ratio) while keeping its pitch: one TimeScaleChannel per channel, no
// coupling between them.
//
// The owner sets the formats, calls Init, then SetRatio with a value other than 1.0 once, before
// the first Process; a stream of another ratio needs a new engine. Process always takes all the
// input and writes at most the output capacity; what does not fit stays queued for the next call.
// At the end of the stream, draining calls complete the output to exactly trunc(frames in x ratio)
// frames in all; Drained() tells when the whole tail is out.
//
// With a limiter level above 0 set before the first Process, the output passes through the
// dynamics processor in place (its look-ahead is held back and given out by the drain); a later
// level only re-sets its threshold and gain. At level 0 the output is the engine's own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "effects/compressor/dynamics_processor.h"
#include "effects/timescale/time_scale_channel.h"
#include "kernel/errors.h"

// The transform length for a sample rate: 128 below 8 kHz up to 16384 from 176.4 kHz.
size_t FftSizeForRate(uint32_t rate);

class TimeScaleEngine : public SampleEngine {
 public:
  TimeScaleEngine();
  ~TimeScaleEngine() override;

  // The limiter configured and the channels made. E_INVALIDARG for a format without channels or
  // rate (or more channels than the limiter takes), E_OUTOFMEMORY when the buffers can't be had.
  HRESULT Init();
  // New channels, counts at zero.
  HRESULT Reset();

  // Clamped to 0.5 .. 2.0 (NaN gives 2.0); a new value sets up every channel's pipeline.
  // E_OUTOFMEMORY when the pipelines can't be had.
  HRESULT SetRatio(float ratio);
  float GetRatio() const { return ratio_; }
  void SetTransientThreshold(int32_t dB);
  void SetTransientEnvelope(int32_t upMs, int32_t downMs, int32_t holdMs);
  void SetDraining(int32_t flag);
  void SetLimiterLevel(double level);

  // `inFrames` interleaved frames in (ignored while draining); *outFrames holds the capacity on
  // entry and the frames written on return. E_UNEXPECTED before Init or at ratio 1.0.
  HRESULT Process(const float* in, uint32_t inFrames, float* out, int32_t* outFrames);

  // Frames queued for output now.
  size_t Pending() const;
  // The stream's frames still to come from the drain: trunc(frames in x ratio) - frames out.
  uint64_t TailFrames() const;
  // Draining and everything out, the limiter's held frames included.
  bool Drained() const;
  bool LimiterActive() const { return limiterOn_; }

  uint64_t TotalIn() const { return totalIn_; }
  uint64_t TotalOut() const { return totalOut_; }
  int32_t ThresholdDb() const { return thresholdDb_; }
  int32_t Channels() const { return static_cast<int32_t>(channels_.size()); }
  const TimeScaleChannel& Channel(int i) const { return *channels_[static_cast<size_t>(i)]; }
  const DynamicsProcessor* Limiter() const { return limiter_.get(); }
  // The memory one channel holds, in bytes.
  size_t BytesPerChannel() const;

 private:
  HRESULT RunLimiter(float* out, int32_t frames, int32_t capacity, int32_t* written);

  float ratio_ = 1.0f;
  int32_t upMs_ = -1, downMs_ = -1, holdMs_ = -1;
  int32_t thresholdDb_ = 0;
  bool draining_ = false;
  std::vector<std::unique_ptr<TimeScaleChannel>> channels_;
  uint64_t totalIn_ = 0;
  uint64_t totalOut_ = 0;
  std::unique_ptr<DynamicsProcessor> limiter_;
  WaveFormat limiterFormat_;
  double limiterLevel_ = 0.0;
  bool started_ = false;
  bool limiterOn_ = false;
};
