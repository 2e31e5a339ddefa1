// Changes the sample rate of interleaved audio block by block, for the sample type filter and any
// plug-in that carries it: the windowed-sinc RateConverter of common/dsp behind the block
// interface of the effects (blocks of 1024 source frames, a quality of zero crossings per side).
// Source and target have the same sample kind and channel count; only the rate differs. Output
// frame n stands at source time n x Fin / Fout, with silence before the first source frame.
#pragma once

#include "common/dsp/rate_converter.h"
#include "common/wave/wave_format.h"

class SampleRateConverter {
 public:
  static constexpr int kBlockFrames = 1024;
  static constexpr int kDefaultQuality = 8;

  explicit SampleRateConverter(RateConverter::Precision precision = RateConverter::PreferredPrecision()) : converter_(precision) {}
  virtual ~SampleRateConverter() = default;
  SampleRateConverter(const SampleRateConverter&) = delete;
  SampleRateConverter& operator=(const SampleRateConverter&) = delete;

  // The formats are the caller's and must outlive the converter's use of them; set before Init.
  void SetFormats(const WaveFormat* source, const WaveFormat* target);

  // Cuts `frames` source frames into blocks and feeds each in turn; *produced gets the target
  // frames written. `target` holds MaxOutputFrames(frames) frames.
  virtual HRESULT Convert(const BYTE* source, int frames, BYTE* target, int* produced);
  // The geometry, the tables and an empty history: E_OUTOFMEMORY with nothing held when memory
  // can't be had, E_INVALIDARG for formats without rate or channels.
  virtual HRESULT Init();
  // Zero crossings per side, from the next Init.
  virtual void SetQuality(int quality) { quality_ = quality; }
  virtual void Free() { converter_.FreeBuffers(); }
  virtual int GetBlockFrames() const { return kBlockFrames; }
  // Writes the target frames already due whose windows the held source covers; *samples grows by
  // the samples written.
  virtual HRESULT Produce(BYTE* target, int* samples);

  // One block of at most GetBlockFrames source frames.
  HRESULT Feed(const BYTE* source, int frames, BYTE* target, int* produced);
  // At the end of the stream: every target frame whose time lies before the end of the source
  // (ceil(m x Fout / Fin) in all), reading silence beyond it. At most `capacity` frames.
  HRESULT Flush(BYTE* target, int capacity, int* produced);

  // Target frames a Convert of `frames` can write, and a Flush.
  int MaxOutputFrames(int frames) const;
  int MaxFlushFrames() const;
  int Quality() const { return quality_; }
  const RateConverter& Core() const { return converter_; }

 private:
  RateConverter converter_;
  const WaveFormat* source_ = nullptr;
  const WaveFormat* target_ = nullptr;
  int quality_ = kDefaultQuality;
  size_t sourceFrameBytes_ = 0;
  size_t targetFrameBytes_ = 0;
};
