/*
 * Turns a stream of samples into blocks of N and filters each one by a mask derived from its own
 * spectrum. Both push methods end in ProcessBlock, which reads from the input ring and writes to
 * the output ring; while learning, samples go to the table instead. Configure must come before
 * ConfigureTableLearning, which reuses its sample rate and switches on the learning mode that
 * Configure switches off.
 */
#include "effects/spectral/channel_processor.h"

#include <algorithm>

void ChannelProcessor::Configure(const ChannelSetup& setup) {
  const int n = setup.frameLength;
  filter_.Init(n);
  reader_.SetFrame(n, 0, 0);
  reader_.Bank().Resize(n);
  reader_.Ring().Resize(kInputRingFrames * n);
  reader_.SetFramesReady(0);
  frameLength_ = n;
  outputTrim_ = setup.outputTrim;
  sampleRate_ = setup.sampleRate;
  learning_ = false;
  table_.SetFramesPerEntry(setup.framesPerEntry);
  // Three seconds, but never less than a few blocks, so that a finished block always fits.
  output_.Resize(std::max(3 * setup.sampleRate, 4 * n));
  table_.SetWindowIndex(setup.windowIndex);
  // The analyzer's Init leaves the write position alone, so it is reset here; otherwise blocks
  // would straddle its frames.
  analyzer_.SetWritePosition(0);
  analyzer_.Init(n);
  table_.SetSampleRate(setup.sampleRate);
  firstOutput_ = true;
  analysisFrame_.assign(static_cast<size_t>(n), 0.0f);
  processingBlock_.assign(static_cast<size_t>(n), 0.0f);
  mask_.assign(static_cast<size_t>(n / 2 + 1), 0.0f);
}

void ChannelProcessor::ConfigureTableLearning(int n, int overlap, int framesPerEntry, int windowIndex) {
  learning_ = true;
  FrameReader& reader = table_.Reader();
  reader.SetFrame(n, 0, overlap);
  reader.Bank().Resize(n);
  // Room for 100 overlapping frames: N = 1024 with overlap 512 gives 1024 + 99 * 512 = 51712.
  reader.Ring().Resize(n + 99 * (n - overlap));
  reader.SetFramesReady(0);
  table_.Analyzer().SetWritePosition(0);
  table_.Analyzer().Init(n);
  table_.SetFramesPerEntry(framesPerEntry);
  table_.SetSampleRate(sampleRate_);
  table_.SetWindowIndex(windowIndex);
  table_.SetLearntFrameLength(n);
}

void ChannelProcessor::PushSamples(const float* samples, int count) {
  if (learning_) {
    table_.Learn(samples, count);
    return;
  }
  SampleRing& ring = reader_.Ring();
  while (count > 0) {
    // A run ends at the block boundary: with 1000 of 1024 held and 100 arriving, 24 complete the
    // block and 76 follow. The lower limit of 1 keeps the loop moving.
    const int run = std::min(count, std::max(frameLength_ - ring.Count(), 1));
    ring.Push(samples, run);
    samples += run;
    count -= run;
    reader_.SetFramesReady(ring.Count() / frameLength_);
    if (reader_.FramesReady() > 0) ProcessBlock(true);
  }
}

bool ChannelProcessor::PushSampleAndPop(float sample, float* out) {
  if (learning_) {
    table_.Learn(&sample, 1);
    return false;
  }
  SampleRing& ring = reader_.Ring();
  ring.Push(&sample, 1);
  reader_.SetFramesReady(ring.Count() / frameLength_);
  if (reader_.FramesReady() > 0) ProcessBlock(false);
  if (output_.Count() < 1) return false;
  float value;
  output_.PopInto(&value, 1);
  // A null out still uses up the sample.
  if (out) *out = value;
  return true;
}

void ChannelProcessor::ProcessBlock(bool trim) {
  const int n = frameLength_;
  // The block is read twice because one copy becomes the spectrum and the other is filtered in
  // place. The reader advances last, as both reads need the block at index 0.
  reader_.ReadFrame(0, analysisFrame_, 1);
  reader_.ReadFrame(0, processingBlock_, 0);
  analyzer_.PushSamples(analysisFrame_.data(), n, 1);
  table_.MatchAndMask(analyzer_.Power().data(), n / 2 + 1, mask_);
  filter_.ProcessBlock(processingBlock_.data(), mask_.data());
  if (trim && firstOutput_) {
    // N = 1024 and a trim of 512 leave 512 samples of the first block.
    const int skip = std::clamp(outputTrim_, 0, n);
    output_.Push(processingBlock_.data() + skip, n - skip);
    firstOutput_ = false;
  } else {
    output_.Push(processingBlock_.data(), n);
  }
  reader_.Advance();
}
