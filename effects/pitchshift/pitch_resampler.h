// The pitch shift's resampling stage: the rate converter fed as if the input had been recorded at
// rate x 2^(n/12), so that its output is 2^(-n/12) times as long and n semitones higher. The
// converter uses the windowed-sinc kernel with 4 zero crossings a side (doubled when the output
// rate exceeds ten times the input's) and is rebuilt when the semitones change.
#pragma once

#include <cstdint>
#include <memory>

#include "common/dsp/rate_converter.h"
#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"

class PitchResampler : public SampleEngine {
 public:
  static constexpr int kMinSemitones = -36;
  static constexpr int kMaxSemitones = 35;
  static constexpr LONG kTapSize = 4;

  explicit PitchResampler(RateConverter::Precision precision = RateConverter::PreferredPrecision()) : precision_(precision) {}

  // Clamped to -36 .. 35; a new value rebuilds the converter (none for 0). E_OUTOFMEMORY or
  // E_INVALIDARG from the converter's Init.
  HRESULT SetSemitones(int semitones);
  int Semitones() const { return semitones_; }
  // trunc(input rate x 2^(n/12)).
  uint32_t TargetRate() const { return targetRate_; }

  // Converts all `frames`, writes at most `capacity`; the rest stays due for the next call.
  HRESULT Process(const BYTE* in, DWORD frames, BYTE* out, DWORD capacity, DWORD* produced);
  // The end of the stream: the frames still due, at most `capacity`; call again until Flushed.
  HRESULT Flush(BYTE* out, DWORD capacity, DWORD* produced);
  // Every frame due for the input taken so far has been written.
  bool Flushed() const;
  DWORD MaxOutputFrames(DWORD frames) const;
  DWORD MaxFlushFrames() const;
  const RateConverter* Converter() const { return converter_.get(); }

 private:
  RateConverter::Precision precision_;
  int semitones_ = 0;
  uint32_t targetRate_ = 44100;
  WaveFormat source_;  // the input format at the target rate
  std::unique_ptr<RateConverter> converter_;
};
