// The linear-phase FIR path of the FFT and graphic equalizers: taps designed by frequency sampling
// (Blackman window, centred on N/2, scaled by 1/N) and applied by fast convolution with
// overlap-add, through the shared FFT (real transforms of a block and the N taps).
//
// The filter's delay of N/2 frames is removed, so over a run the output has exactly as many frames
// as the input: the first N/2 convolution frames are dropped and the drain gives them back. Output
// waits in a queue until the caller has room for it; every buffer grows when a call needs more and
// is kept, so a running convolver allocates nothing per block.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dsp/fft.h"
#include "common/wave/wave_format.h"

class FirConvolver {
 public:
  static constexpr int kMaxChannels = 6;

  // The taps of size n (a power of two, 2 or more) for the linear magnitudes of bins 0 .. n/2.
  // false, keeping no taps, when the memory or the transforms can't be had.
  bool Design(int n, const double* magnitude);
  int Size() const { return n_; }
  bool Designed() const { return n_ > 0; }
  // The taps t[0 .. N-1] of the last design.
  const std::vector<double>& Taps() const { return taps_; }

  // A new run of `channels` interleaved channels: no frames held, no delay removed yet. Queued
  // output is kept, so a run that follows another's drain keeps its order.
  void Start(int channels);
  bool Started() const { return started_; }
  // Appends `frames` frames (16-bit integers as their values, 4-byte floats) and filters every
  // whole block; false when the memory can't be had (nothing is taken then).
  bool Feed(const BYTE* in, WORD bytesPerSample, int frames);
  // Ends the run: the held frames and the filter's tail up to the run's input length join the
  // queue. A run that took no input gives nothing. The convolver is then not started.
  bool Drain();

  // Frames waiting in the queue.
  int Queued() const { return static_cast<int>((queue_.size() - queueRead_) / static_cast<size_t>(queueChannels_ ? queueChannels_ : 1)); }
  // Up to `capacity` queued frames into `out` (16-bit clamped and truncated toward zero, 4-byte
  // floats unclipped), each value times `gain`; the frames written.
  int Read(BYTE* out, WORD bytesPerSample, int capacity, double gain);
  // Forgets the run and the queue.
  void Clear();

 private:
  void FilterBlock(size_t at, size_t have);
  const double* Convolve(RealFft<double>& fft);
  void Emit(const double* frames, int count);
  bool Reserve(std::vector<double>& v, size_t values);

  // Input frames per block: 3N up to N = 8192 (a transform of 4N), else N (2N), which keeps the
  // largest sizes' latency and memory down.
  static size_t BlockFor(size_t n) { return n <= 8192 ? 3 * n : n; }

  int n_ = 0;
  int block_len_ = 0;
  std::vector<double> taps_;
  FftArray<double> tapSpectrum_;  // the transform's bins 0 .. M/2, interleaved (real, imaginary)
  RealFft<double> fft_;           // of M = block + N points
  RealFft<double> pair_;          // the same, for the second channel of a pair

  bool started_ = false;
  int channels_ = 1;
  int queueChannels_ = 1;
  std::vector<double> staging_;  // interleaved, `held_` frames
  size_t held_ = 0;
  std::vector<double> tails_;  // N frames x channels
  std::vector<double> block_;  // one block's output, interleaved
  int64_t fed_ = 0;            // input frames of this run
  int64_t produced_ = 0;       // convolution frames of this run, the dropped ones included
  int64_t limit_ = INT64_MAX;  // the run's last convolution frame, once it is drained
  std::vector<double> queue_;
  size_t queueRead_ = 0;
};
