// The one FFT of the system, over FFTW. Lengths are powers of two of at least 2.
//
// Plans are made once per kind, length, precision, stride and alignment and kept for the life of
// the process; FFTW's planner is not thread-safe, so making them takes one process-wide lock, while
// running a plan takes none. Plans are made with FFTW_ESTIMATE: quick, and the same input always
// gives the same output. A plan that uses SIMD only runs on arrays aligned as FFTW allocates them:
// the real transforms run on scratch from fftw_malloc, the interleaved ones pick the plan by the
// caller's arrays' alignment (FFTW_UNALIGNED for any other).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace fft_detail {
struct Plan;
struct FreeArray {
  void operator()(void* p) const;
};
}

// Real transforms of n points in the split layout: n + 2 values, the real parts of bins 0 .. n/2
// first, then their imaginary parts. Forward is unscaled; Inverse scales by 1/n and ignores the
// imaginary parts of the DC and Nyquist bins, so Forward then Inverse returns the input.
// T is float or double. One object is used by one thread at a time; objects of the same length
// share their plans and may run on different threads at once.
template <typename T>
class RealFft {
 public:
  RealFft();
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  // false, leaving the object empty, when n is not a power of two of at least 2 or FFTW can't
  // make the plans.
  bool Init(size_t n);
  size_t Size() const { return n_; }

  // In place: the n samples at data[0 .. n-1] become their spectrum at data[0 .. n+1].
  void Forward(T* data);
  // In place: the spectrum at data[0 .. n+1] becomes n samples at data[0 .. n-1]; data[n] and
  // data[n+1] keep what they held.
  void Inverse(T* data);

  // The transform's own input array of n samples, for callers that build the frame in place and
  // read the bins as they lie, sparing Forward's two copies; the same values as Forward.
  T* Input() { return real_.get(); }
  // The forward transform of Input(): bins 0 .. n/2 interleaved (real, imaginary), valid until the
  // next transform of this object.
  const T* ForwardInput();
  // The interleaved bins ForwardInput left, for callers that change them in place.
  T* Bins() { return complex_.get(); }
  // The inverse transform of Bins(), which it spends, into Input()'s array, unscaled: Inverse
  // without its two copies, for callers that scale by 1/n as they read. Like Inverse it takes the
  // imaginary parts of the DC and Nyquist bins as 0.
  const T* InverseBins();

 private:
  size_t n_ = 0;
  const fft_detail::Plan* forward_ = nullptr;
  const fft_detail::Plan* inverse_ = nullptr;
  std::unique_ptr<T[], fft_detail::FreeArray> real_;
  std::unique_ptr<T[], fft_detail::FreeArray> complex_;  // n/2 + 1 interleaved bins
};

// Forward double-precision transforms of n points over `channels` interleaved channels: sample j
// of channel c is at in[j * channels + c], bin k of channel c lands at out[k * channels + c];
// one transform per channel, unscaled. Used by the frequency analysis.
class InterleavedFft {
 public:
  // false, leaving the object empty, for a length that is not a power of two of at least 2, fewer
  // than one channel, or plans FFTW can't make.
  bool Init(size_t n, size_t channels);
  size_t Size() const { return n_; }
  size_t Channels() const { return channels_; }

  // Real input of n frames; bins 0 .. n/2 ((n/2 + 1) * channels values). The input is kept.
  void ForwardReal(const double* in, std::complex<double>* out) const;
  // Complex input of n frames; bins 0 .. n-1. The input is kept; in and out may not overlap.
  void ForwardComplex(const std::complex<double>* in, std::complex<double>* out) const;

 private:
  size_t n_ = 0;
  size_t channels_ = 0;
  // [0] for arrays aligned as FFTW allocates them, [1] for any other.
  const fft_detail::Plan* real_[2] = {};
  const fft_detail::Plan* complex_[2] = {};
};

inline bool IsFftLength(size_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// Arrays aligned as FFTW allocates them, on which the interleaved transforms run their SIMD plans.
template <typename T>
using FftArray = std::unique_ptr<T[], fft_detail::FreeArray>;
// Uninitialised; null when the memory can't be had.
void* AllocateFftBytes(size_t bytes);
template <typename T>
FftArray<T> AllocateFftArray(size_t count) {
  return FftArray<T>(static_cast<T*>(AllocateFftBytes(count * sizeof(T))));
}
