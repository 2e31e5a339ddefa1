// The 20-band graphic equalizer's signal path: a cascade of peaking sections (IIR mode, no delay)
// or one linear-phase FIR filter from the band gains (FIR mode, its delay removed), then the
// master gain.
#pragma once

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"
#include "effects/ffteq/fir_convolver.h"
#include "effects/parameq/eq_sections.h"

class GraphicEqProcessor : public SampleEngine {
 public:
  static constexpr int kBands = 20;
  static const double kCentres[kBands];

  virtual ~GraphicEqProcessor() = default;

  // Keeps the format (also as the output until another is set), counts the bands below Nyquist,
  // picks the FIR size and clears every state.
  void SetInputFormat(const WaveFormat* format);
  // 1 FIR, else IIR. Leaving FIR first gives out, through the FIR path, what it holds.
  void SetMode(int mode);
  int Mode() const { return mode_; }
  void SetBandGains(const float* dB);
  // Limited to -60 .. +20 dB.
  void SetOutputGain(float dB);
  void SetDrain(int drain) { drain_ = drain; }

  // Takes up to `*frames` input frames (the count taken on return) and writes up to `*outFrames`
  // (the capacity on entry; the count written on return). FIR mode takes all input and keeps what
  // does not fit. E_OUTOFMEMORY when a buffer can't be had.
  HRESULT Process(const BYTE* in, int* frames, BYTE* out, int* outFrames);
  // Frames still to come out; a drain is complete when it is 0.
  int Queued() const { return fir_.Queued(); }

  int ActiveBands() const { return active_; }
  int FirSize() const { return n_; }
  // The band of a frequency in FIR mode: the first whose upper edge, a quarter octave above its
  // centre, lies above it.
  static int BandOf(double frequency);
  void DesignIir(Biquad* sections) const;
  const FirConvolver& Convolver() const { return fir_; }

 private:
  HRESULT DesignFirIfChanged();

  int mode_ = 0;
  int drain_ = 0;
  int active_ = kBands;
  int n_ = 8192;
  double rate_ = 44100;
  float dB_[kBands] = {};
  double gain_[kBands] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  double master_ = 1.0;
  Biquad sections_[kBands];
  BiquadCascade iir_;
  FirConvolver fir_;
  bool firDesigned_ = false;
  float firDb_[kBands] = {};
  std::vector<double> magnitude_;
};
