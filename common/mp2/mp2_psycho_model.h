// Psychoacoustic model 1 for layer II: per channel and subband the signal level and the
// signal-to-mask ratio, computed in the linear power domain.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mp2/mp2_header.h"

// In-place 1024-point complex FFT (forward, e^-i) over a table of sin(2 pi i / 1024), i < 512.
void Mp2Fft1024(double* re, double* im, const double* sine);

// The FFT's twiddles by stage (the stage of half-length h at [h, 2h)) and its bit reversal.
struct Mp2FftTables {
  double cosine[1024], minusSine[1024];
  uint16_t reversed[1024];
  void Build(const double* sine);
};
// The butterfly stages on input already in bit-reversed order.
void Mp2FftStages(double* re, double* im, const Mp2FftTables& tables);

class Mp2PsychoModel {
 public:
  static constexpr int kLines = 512;
  enum Kind : uint8_t { kNone, kTonal, kNonTonal };

  Mp2PsychoModel();

  // Builds the tables of the sampling rate and bit rate and clears the sample histories.
  void Reset(int version, int samplingFrequency, int channels, int bitrateKbps);

  // One frame: `pcm` holds 1152 samples per channel, `maxScale` the largest scale factor of each
  // subband. Writes level[ch][0..31] and smr[ch][0..sblimit).
  void Analyse(int channels, const int16_t pcm[2][1152], const double maxScale[2][32], int sblimit, double smr[2][32],
               double level[2][32]);

  // The steps of one channel, public so that each can be checked on a prepared spectrum.
  void Spectrum(int ch, const int16_t* pcm);
  void SubbandLevels(double level[32]) const;
  void FindTonal();
  void FindNonTonal();
  void Decimate();
  void StoreComponents(int ch);
  void GlobalThreshold(int ch);
  void MinimumThreshold(int sblimit, double minMask[32]) const;
  double FastPower(double db) const;

  // Tables and working state.
  int entryCount() const { return static_cast<int>(line_.size()); }
  int entryLine(int i) const { return line_[i]; }
  double entryBark(int i) const { return bark_[i]; }
  double entryQuietDb(int i) const { return quietDb_[i]; }
  int lineEntry(int line) const { return lineEntry_[line]; }
  const std::vector<int>& bandBounds() const { return bounds_; }
  double skipMargin() const { return skipMargin_; }
  double quietFactor() const { return quietFactor_; }
  double* power() { return power_; }
  Kind* kind() { return kind_; }
  const std::vector<int>& tonalList() const { return tonal_; }
  const std::vector<int>& nonTonalList() const { return nonTonal_; }
  double globalThreshold(int entry) const { return global_[entry]; }
  double* globalThresholds() { return global_.data(); }
  double tonalDb(int ch, int entry) const { return tonalDb_[ch][entry]; }

 private:
  double sine_[512];
  Mp2FftTables fft_;
  double window_[1024];
  double pos1024_[128], neg1024_[128], pos8_[128], neg8_[128];
  double norm_;

  // Sample histories.
  double buffer_[2][1408];
  int offset_[2];

  // Frequency entries of the sampling rate and the spreading ranges of each.
  std::vector<int> line_;
  std::vector<double> bark_, quietDb_, quietLin_;
  std::vector<int> first_, lastM1_, last0_, lastP1_, lastP8_;
  int lineEntry_[kLines];
  std::vector<int> bounds_;
  std::vector<double> boundRecip_;
  double skipMargin_ = 0;
  double quietFactor_ = 1;

  // Per frame and channel.
  double re_[1024], im_[1024];
  double power_[kLines];
  Kind kind_[kLines];
  std::vector<int> tonal_, nonTonal_;
  std::vector<double> tonalDb_[2], tonalLin_[2], nonTonalDb_[2], nonTonalLin_[2];
  std::vector<double> global_;
};
