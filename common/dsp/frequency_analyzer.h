// The frequency analysis engine: interleaved sample frames in, an averaged, calibrated power
// spectrum per channel out, with its 1/1- and 1/3-octave band powers. Double precision
// throughout; levels in dB are the readers' 10 log10 of the powers. One thread at a time; the FFT
// plans come from the shared cache, so an engine may live on any thread.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "common/dsp/fft.h"

class FrequencyAnalyzer {
 public:
  enum WindowType { kHanning = 0, kHamming, kBlackman, kBartlett, kRectangular, kBlackmanHarris };

  FrequencyAnalyzer();
  virtual ~FrequencyAnalyzer();
  FrequencyAnalyzer(const FrequencyAnalyzer&) = delete;
  FrequencyAnalyzer& operator=(const FrequencyAnalyzer&) = delete;
  virtual void Delete();

  // 1, 2, 3 or 4; 3 is signed 24-bit, 4 is float unless integer samples are set.
  virtual void SetBytesPerSample(int bytes) { bytesPerSample_ = bytes; }
  // For 1-byte samples: non-zero for signed bytes, 0 for unsigned with offset 128.
  virtual void SetSigned(int isSigned) { signed_ = isSigned; }
  virtual void SetChannels(int channels) { channels_ = channels; }
  virtual int GetChannels() const { return channels_; }
  virtual void SetSampleRate(int rate) { sampleRate_ = rate; }
  // The smallest power of two not below n, at least 2.
  virtual void SetFftSize(int n);
  virtual void SetOverlap(int frames) { overlap_ = frames; }
  virtual void SetWindowType(int type) { windowType_ = type; }
  virtual int GetFftSize() const { return fftSize_; }
  virtual int GetSampleRate() const { return sampleRate_; }
  virtual int GetBytesPerSample() const { return bytesPerSample_; }

  // Bins 0 .. N/2, element k * channels + c; null before the first result or after a failure.
  virtual const double* GetNarrowBandPower() const;
  // Band n of channel c at (n - first) * channels + c.
  virtual const double* GetOctavePower() const;
  virtual const double* GetThirdOctavePower() const;
  virtual int GetFirstOctaveBand() const { return firstOctave_; }
  virtual int GetLastOctaveBand() const { return lastOctave_; }
  virtual int GetFirstThirdOctaveBand() const { return firstThird_; }
  virtual int GetLastThirdOctaveBand() const { return lastThird_; }

  // The band of frequency f with b bands per octave, and band n's nominal centre.
  virtual int BandIndex(double frequency, int bandsPerOctave) const;
  virtual double BandCentre(int band, int bandsPerOctave) const;

  // Forward transform of every channel of N interleaved complex values, in place. Needs Begin.
  virtual void Transform(std::complex<double>* buffer);

  // 1, or 0 with the previous result kept for channels below 1, a sample width other than 1 .. 4 or
  // memory that can't be had.
  virtual int Begin();
  // 1, or 0 for a null pointer, a negative count or no Begin.
  virtual int Feed(const void* frames, int count);
  // 1, or 0 without Begin or when the band arrays can't be had (the result is then gone).
  virtual int End();

  // 4-byte integer samples (value / 65536 reaches full scale) in place of floats.
  void SetIntegerSamples(int integer) { integer_ = integer; }
  // Takes every setting and result of `other`; false, leaving this one as it was, when the memory
  // can't be had.
  bool CopyFrom(const FrequencyAnalyzer& other);

  // The calibration of a size: the table's value for 128 .. 65536, 2 / (N^2 32768^2) otherwise.
  static double FullScaleFactor(int n);
  // Window type `type` (others count as Hanning) of N points, w(j) = w(N - j).
  static std::vector<double> Window(int type, int n);
  static double RoundSignificant(double x, int digits);

 private:
  void AnalyseFrame();
  void DecodeAndWindow(const unsigned char* frames);
  bool MakeBands(int bandsPerOctave, int& first, int& last, std::vector<double>& power) const;
  void Release();

  int bytesPerSample_ = 2;
  int signed_ = 0;
  int integer_ = 0;
  int channels_ = 1;
  int sampleRate_ = 0;
  int fftSize_ = 128;
  int overlap_ = 0;
  int windowType_ = 0;

  // Working state of one analysis, fixed at Begin.
  bool begun_ = false;
  int frameChannels_ = 0;
  int frameBytes_ = 0;
  int usedOverlap_ = 0;
  std::vector<unsigned char> input_;
  int fill_ = 0;
  std::vector<double> window_;
  double windowPower_ = 0;
  FftArray<double> samples_;
  FftArray<std::complex<double>> spectrum_;
  std::vector<double> accumulated_;
  int frameCount_ = 0;
  InterleavedFft fft_;

  // The result.
  bool hasResult_ = false;
  std::vector<double> narrowBand_;
  std::vector<double> octave_;
  std::vector<double> thirdOctave_;
  int firstOctave_ = 0, lastOctave_ = -1, firstThird_ = 0, lastThird_ = -1;
};
