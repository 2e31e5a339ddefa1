// The crackle analysis of one window of three blocks, channel by channel: samples whose second
// difference stands far above its local average are marked, marks that repeat with the signal's
// own period are taken for music and kept, and the rest are rebuilt by linear prediction from both
// sides with a linear cross-fade. The middle block of the window is the result.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dsp/complex_fft.h"
#include "common/wave/wave_format.h"
#include "kernel/errors.h"

struct ClickRun {
  DWORD start;  // frame in the window
  WORD length;
};

class Declicker {
 public:
  struct Lengths {
    DWORD block = 0;       // L
    DWORD average = 0;     // A
    DWORD bridge = 0;      // B
    DWORD margin = 0;      // C
    DWORD widen = 0;       // W
    DWORD periodic = 0;    // E
    DWORD peak = 0;        // F
    DWORD analysis = 0;    // G
    DWORD shortest = 0;    // H
    DWORD order = 0;       // p
  };

  static Lengths LengthsFor(DWORD rate);

  // Lengths, transforms, buffers and the smoothing kernel. E_OUTOFMEMORY when memory can't be had,
  // E_INVALIDARG for a format without channels or a rate too low for a block.
  HRESULT SetFormat(const WaveFormat& format);
  // T = 14 - x, T2 = 0.35 T.
  void SetThreshold(double x);
  double Threshold() const { return threshold_; }
  double Verification() const { return verification_; }
  const Lengths& GetLengths() const { return lengths_; }
  DWORD FrameSize() const { return channels_ * lengths_.block; }

  // `window` holds 3 N interleaved samples; the repaired middle N go to `output`. Frames before
  // `validStart` and from `validEnd` on are silence standing in for audio before the start or after
  // the end of the stream: no click reaching them is repaired. E_OUTOFMEMORY leaves the channel's
  // block unrepaired.
  HRESULT Process(const double* window, DWORD validStart, DWORD validEnd, double* output);

  // The steps, for tests: on the channel signal of the last Process or of LoadChannel.
  void LoadChannel(const double* samples);
  void DetectClicks(DWORD validStart, DWORD validEnd);
  void CheckPeriodicity();
  HRESULT RepairClicks();
  const std::vector<ClickRun>& Clicks() const { return clicks_; }
  std::vector<ClickRun>& MutableClicks() { return clicks_; }
  const double* Signal() const { return x_.Data(); }
  const double* Envelope() const { return env_.Data(); }
  const double* SecondDifference() const { return e_.Data(); }

 private:
  // Index of the first largest e in [from, to), clamped to the window; `fallback` when empty.
  size_t LargestE(int64_t from, int64_t to, int64_t fallback) const;
  void PeriodicityPass(bool fromDifference);

  WORD channels_ = 0;
  Lengths lengths_;
  double threshold_ = 7.0;
  double verification_ = 2.45;
  double spreadLimit_ = 4.0;
  double periodicLimit_ = 0.35;
  double peakToMeanLimit_ = 4.0;
  ComplexFft analysis_;
  ComplexFft smoothing_;
  GuardedBuffer<Complex> work_;
  GuardedBuffer<Complex> kernel_;
  GuardedBuffer<double> x_, e_, d_, env_;
  GuardedBuffer<double> predictionR_, periodR_, coefficients_, levinson_;
  GuardedBuffer<double> scratch_;
  std::vector<ClickRun> clicks_;
};
