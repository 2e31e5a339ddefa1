// One channel of the time-scale engine: the phase-vocoder frame pipeline and the transient
// restoration stage, which also stages the channel's output.
//
// Input samples gather into blocks of 13N/4 (the first) and 10N/4 (each later one); every block
// yields the synthesis frames that its analysis frames cover, which go to the output ring. The
// transient stage then moves the stretched signal to the output queue in steps of one envelope
// length L, once the raw input and the stretched output on hand cover any onset that could fall
// into the step; each onset found in the raw input (a sample whose power exceeds the threshold)
// has the raw segment around it cross-faded into the output at the matching time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "effects/timescale/frame_pool.h"
#include "effects/timescale/overlap_add_synthesizer.h"
#include "effects/timescale/phase_vocoder.h"
#include "effects/timescale/sample_ring.h"
#include "effects/timescale/stft_analyzer.h"

class TimeScaleChannel {
 public:
  static constexpr size_t kRingSamples = 882000;
  static constexpr size_t kAccumulatorSamples = 384000;
  static constexpr int32_t kDefaultEnvelope = 2048;
  // The rings' size: 882000 samples up to 192 kHz, in proportion above.
  static size_t RingSamplesFor(uint32_t rate);

  // Throws std::bad_alloc when the buffers can't be had.
  explicit TimeScaleChannel(uint32_t rate);

  // The frame pipeline for transform length n and m = 1 / ratio, r = 1 / ratio for the transient
  // stage. Only before the first sample. Throws std::bad_alloc; false for a length the transform
  // can't take.
  bool SetUp(size_t n, double m, float r);
  bool HasPipeline() const { return n_ != 0; }

  // Power; an onset is where the short-term power rises over it.
  void SetThreshold(float power) { threshold_ = power; }
  float Threshold() const { return threshold_; }
  // Ramp-in a, ramp-out b, hold c and hold-off h in samples. L = a + b + c; when L < 1 the step
  // is 2048 samples and nothing is detected.
  void SetEnvelope(int32_t a, int32_t b, int32_t c, int32_t h);
  const std::vector<float>& Envelope() const { return envelope_; }
  int32_t EnvelopeLength() const { return length_; }

  // `count` samples read at `samples`, `samples + stride`, ...
  void Push(const float* samples, size_t count, size_t stride = 1);
  void PushZeros(size_t count);
  // The staged output, read and dropped by the engine.
  SampleRing& Output() { return output_; }
  const SampleRing& Output() const { return output_; }

  // The stage's loop; runs after every block.
  void RestoreTransients();

  size_t FftSize() const { return n_; }
  uint64_t Base() const { return base_; }
  uint64_t Produced() const { return produced_; }
  // Synthesis frames each block made so far, in order.
  const std::vector<uint32_t>& BlockFrames() const { return blockFrames_; }
  uint64_t BaseIn() const { return baseIn_; }
  uint64_t BaseOut() const { return baseOut_; }
  size_t HeldIn() const { return inRing_.Size(); }
  size_t HeldOut() const { return outRing_.Size(); }
  // The first pastes (up to 1024) as {absolute input position of the segment, absolute output
  // position}.
  const std::vector<std::pair<uint64_t, uint64_t>>& Pastes() const { return pastes_; }
  const PhaseVocoder& Vocoder() const { return vocoder_; }
  // The memory the channel holds, in bytes.
  size_t Bytes() const;

 private:
  void BlockStep();

  // Frame pipeline.
  size_t n_ = 0;
  size_t hop_ = 0;
  size_t blockLength_ = 0;
  std::unique_ptr<FramePool> pool_;
  StftAnalyzer analyzer_;
  PhaseVocoder vocoder_;
  OverlapAddSynthesizer synthesizer_;
  std::vector<float> input_;
  std::vector<float> inputSpare_;
  size_t fill_ = 0;
  std::deque<float*> analysis_;
  std::deque<float*> synthesis_;
  float* saved_ = nullptr;
  double m_ = 1.0;
  uint64_t base_ = 0;
  uint64_t produced_ = 0;
  SampleRing acc_;
  SampleRing accSpare_;
  std::vector<uint32_t> blockFrames_;

  // Transient stage.
  SampleRing inRing_;
  SampleRing outRing_;
  uint64_t baseIn_ = 0;
  uint64_t baseOut_ = 0;
  float r_ = 1.0f;
  float threshold_ = 1.0f;
  int32_t a_ = 0, b_ = 0, c_ = 0, h_ = 0, length_ = 0;
  std::vector<float> envelope_;
  // The onset detector: the short-term power, its fall per sample, whether a rise may count, the
  // hold-off samples left, and the absolute input position scanned up to.
  static constexpr double kPowerFallSeconds = 0.01;
  float power_ = 0.0f;
  float powerFall_ = 0.0f;
  bool armed_ = true;
  int64_t holdLeft_ = 0;
  uint64_t scanned_ = 0;
  std::vector<int64_t> onsets_;
  std::vector<std::pair<uint64_t, uint64_t>> pastes_;

  SampleRing output_;
};
