// One channel's noise machinery. In learning mode every sample goes to its noise profile table. In
// removal mode it collects blocks of N samples; for each it takes the Hann-windowed power
// spectrum, matches it against the table, builds the mask filter and filters the block into its
// output ring. The first block loses its first `trim` samples, which cancels the filter's delay.
#pragma once

#include <vector>

#include "effects/spectral/fft_holders.h"
#include "effects/spectral/noise_profile_table.h"
#include "effects/spectral/sample_ring.h"
#include "effects/spectral/spectral_mask_filter.h"

struct ChannelSetup {
  int frameLength = 1024;
  int outputTrim = 512;
  int sampleRate = 44100;
  int framesPerEntry = 10;
  int windowIndex = 1;
};

class ChannelProcessor {
 public:
  static constexpr int kInputRingFrames = 100;

  // The removal set-up (also the start of the learning one); the table's rows are kept.
  void Configure(const ChannelSetup& setup);
  // The table's learning set-up: frames of N sharing `overlap` samples, `framesPerEntry` frames to
  // an entry, learnt through window `windowIndex`. Switches learning mode on.
  void ConfigureTableLearning(int n, int overlap, int framesPerEntry, int windowIndex);

  // Removal: pushes the samples, filtering every block they complete. Learning: learns them.
  void PushSamples(const float* samples, int count);
  // As PushSamples for one sample, except that no block is trimmed; hands back the oldest finished
  // sample when there is one. Learning mode only learns and hands back nothing.
  bool PushSampleAndPop(float sample, float* out);

  // Samples the next PushSamples may take before a block completes.
  int SamplesToNextBlock() const { return frameLength_ - reader_.Ring().Count(); }

  bool Learning() const { return learning_; }
  void SetLearning(bool learning) { learning_ = learning; }
  int FrameLength() const { return frameLength_; }
  int SampleRate() const { return sampleRate_; }
  NoiseProfileTable& Table() { return table_; }
  SampleRing& Output() { return output_; }
  FrameReader& Input() { return reader_; }

 private:
  void ProcessBlock(bool trim);

  int sampleRate_ = 44100;
  bool learning_ = false;
  bool firstOutput_ = true;
  int frameLength_ = 1024;
  int outputTrim_ = 512;
  PowerSpectrumAnalyzer analyzer_;
  NoiseProfileTable table_;
  SpectralMaskFilter filter_;
  FrameReader reader_;
  SampleRing output_;
  std::vector<float> analysisFrame_;
  std::vector<float> processingBlock_;
  std::vector<float> mask_;
};
