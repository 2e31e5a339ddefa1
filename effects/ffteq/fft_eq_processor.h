// The FFT equalizer's signal path: a curve of gains in dB, one per bin of an N-point FFT, made
// into a linear-phase FIR filter and applied with the filter's delay removed.
#pragma once

#include <vector>

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"
#include "effects/ffteq/fir_convolver.h"

class FftEqProcessor : public SampleEngine {
 public:
  virtual ~FftEqProcessor() = default;

  // The smallest power of two not below n, within 128 .. 65536.
  static int UsableSize(int n);

  // Forgets the run: nothing held, nothing queued, no delay removed yet.
  void Reset();
  void SetFftSize(int n) { n_ = UsableSize(n); }
  int FftSize() const { return n_; }
  // N/2 + 1 gains in dB, read at the next Process; the taps are designed again only when the
  // gains or N differ from the last design's.
  void SetCurve(const double* gains) { curve_ = gains; }
  void SetDrain(int drain) { drain_ = drain; }

  // Takes all `frames` input frames and writes up to `*outFrames` frames (the capacity on entry);
  // frames beyond the capacity wait for the next call. E_OUTOFMEMORY when a buffer can't be had.
  HRESULT Process(const BYTE* in, int frames, BYTE* out, int* outFrames);
  // Frames still to come out; a drain is complete when it is 0.
  int Queued() const { return fir_.Queued(); }
  const FirConvolver& Convolver() const { return fir_; }
  int Designs() const { return designs_; }

 private:
  HRESULT DesignIfChanged();

  int n_ = 128;
  int drain_ = 0;
  const double* curve_ = nullptr;
  std::vector<double> designed_;  // the gains of the current taps
  std::vector<double> magnitude_;
  int designs_ = 0;
  FirConvolver fir_;
};
