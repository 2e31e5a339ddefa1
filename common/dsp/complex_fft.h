// The numerical tools of the crackle analysis: a radix-2 complex FFT with autocorrelation, the
// Levinson-Durbin recursion, all-pole extrapolation into a gap, and buffers whose allocation
// failures are reported to the caller.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "kernel/types.h"

using Complex = std::complex<double>;

// An in-place radix-2 transform of n (a power of two) points in natural order, unscaled; the
// inverse conjugates the twiddles and scales by 1/n. For one-off transforms (the hum detector).
template <typename T>
void Radix2Transform(std::complex<T>* x, size_t n, bool inverse) {
  if (n < 2) return;
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  const T sign = inverse ? T(1) : T(-1);
  for (size_t len = 2; len <= n; len <<= 1) {
    const T angle = sign * T(2) * T(3.14159265358979323846) / static_cast<T>(len);
    const std::complex<T> step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += len) {
      std::complex<T> w(1, 0);
      for (size_t j = 0; j < len / 2; ++j) {
        const std::complex<T> a = x[start + j];
        const std::complex<T> b = x[start + j + len / 2] * w;
        x[start + j] = a + b;
        x[start + j + len / 2] = a - b;
        w *= step;
      }
    }
  }
  if (inverse) {
    const T scale = T(1) / static_cast<T>(n);
    for (size_t i = 0; i < n; ++i) x[i] *= scale;
  }
}

// A growable owned array whose storage is replaced only when the count changes; contents are not
// initialised. A failed allocation leaves it without storage (count 0) and is reported.
template <typename T>
class GuardedBuffer {
 public:
  // false when the storage can't be had.
  bool Resize(size_t count) {
    if (count == count_ && (data_ || count == 0)) return true;
    data_.reset();
    count_ = 0;
    if (count == 0) return true;
    data_.reset(new (std::nothrow) T[count]);
    if (!data_) return false;
    count_ = count;
    return true;
  }
  T* Data() { return data_.get(); }
  const T* Data() const { return data_.get(); }
  size_t Count() const { return count_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  size_t count_ = 0;
};

class ComplexFft {
 public:
  // n = the smallest power of two not below m (at least 2); the tables are rebuilt. false when
  // their memory can't be had (the object is then empty).
  bool Init(size_t minimum);
  size_t Size() const { return n_; }
  // X[k] = sum x[j] e^(-2 pi i j k / n); decimation in frequency, then bit-reversal reordering.
  void Forward(Complex* x) const;
  // x[j] = (1/n) sum X[k] e^(+2 pi i j k / n).
  void Inverse(Complex* x) const;
  // destination[k] = sum over j of source[j] source[j + k] within the source, by transform; exact
  // while length + count - 1 <= n. Destination values beyond n are 0.
  void Autocorrelate(const double* source, size_t length, double* destination, size_t count);

 private:
  void Butterflies(Complex* x, bool conjugate) const;

  size_t n_ = 0;
  std::vector<Complex> twiddles_;
  std::vector<LONG> reversed_;
  std::vector<Complex> work_;
};

// From r[0 .. p] the prediction coefficients a[0 .. p] (a[0] = 1); `scratch` holds p + 1 doubles.
// When the prediction error reaches 0 (or below, by rounding) the coefficients reached so far are
// kept.
void LevinsonDurbin(const double* r, double* a, double* scratch, size_t order);
// buffer[offset + i] = -(a[1] buffer[offset + i - 1] + ... + a[p] buffer[offset + i - p]) for
// i = 0 .. count - 1, each prediction feeding the next; offset >= p.
void Extrapolate(double* buffer, size_t offset, size_t count, const double* a, size_t order);
