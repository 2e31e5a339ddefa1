/*
 * Provides a power-of-two complex Fourier transform and linear prediction steps that can build on
 * it. Init prepares the twiddle and bit-reversal tables that the transforms read. Autocorrelation
 * runs a forward transform, squares the magnitudes and transforms back in a shared work buffer;
 * its lags can feed LevinsonDurbin, whose coefficients have the sign that Extrapolate expects.
 */
#include "common/dsp/complex_fft.h"

#include <algorithm>

// Rounds up to a power of two, at least 2: 1000 gives 1024. After an allocation failure n_ is 0
// and the transforms do nothing.
bool ComplexFft::Init(size_t minimum) {
  size_t n = 2;
  while (n < minimum) n <<= 1;
  try {
    twiddles_.resize(n / 2);
    reversed_.resize(n);
    work_.resize(n);
  } catch (const std::bad_alloc&) {
    n_ = 0;
    twiddles_.clear();
    reversed_.clear();
    work_.clear();
    return false;
  }
  n_ = n;
  const double pi = std::acos(-1.0);
  for (size_t k = 0; k < n / 2; ++k) {
    const double angle = static_cast<double>(k) * (1.0 / static_cast<double>(n)) * (-2.0 * pi);
    twiddles_[k] = Complex(std::cos(angle), std::sin(angle));
  }
  reversed_[0] = 0;
  for (size_t block = 1, half = n / 2; block < n; block <<= 1, half >>= 1) {
    // For n = 8 the additions 4, 2, 1 build 0 4 2 6 1 5 3 7.
    for (size_t j = 0; j < block; ++j) reversed_[block + j] = reversed_[j] + static_cast<LONG>(half);
  }
  return true;
}

void ComplexFft::Butterflies(Complex* x, bool conjugate) const {
  for (size_t span = n_ / 2, stride = 1; span >= 1; span >>= 1, stride <<= 1) {
    for (size_t g = 0; g < n_; g += 2 * span) {
      for (size_t j = 0; j < span; ++j) {
        const Complex a = x[g + j];
        const Complex b = x[g + j + span];
        const Complex w = conjugate ? std::conj(twiddles_[j * stride]) : twiddles_[j * stride];
        x[g + j] = a + b;
        x[g + j + span] = (a - b) * w;
      }
    }
  }
  for (size_t j = 0; j < n_; ++j) {
    const size_t r = static_cast<size_t>(reversed_[j]);
    // The test swaps each pair once; without it the second visit would undo the first.
    if (j < r) std::swap(x[j], x[r]);
  }
}

void ComplexFft::Forward(Complex* x) const { Butterflies(x, false); }

void ComplexFft::Inverse(Complex* x) const {
  Butterflies(x, true);
  const double scale = 1.0 / static_cast<double>(n_);
  for (size_t j = 0; j < n_; ++j) x[j] *= scale;
}

// The correlation is circular: lag k stays free of wrapped terms up to n_ minus the samples used,
// so lags 0 to 3 for 5 samples at n_ = 8.
void ComplexFft::Autocorrelate(const double* source, size_t length, double* destination, size_t count) {
  const size_t used = std::min(length, n_);
  for (size_t j = 0; j < used; ++j) work_[j] = Complex(source[j], 0);
  std::fill(work_.begin() + static_cast<std::ptrdiff_t>(used), work_.end(), Complex(0, 0));
  Forward(work_.data());
  for (Complex& value : work_) value = Complex(std::norm(value), 0);
  Inverse(work_.data());
  for (size_t k = 0; k < count; ++k) destination[k] = k < n_ ? work_[k].real() : 0.0;
}

void LevinsonDurbin(const double* r, double* a, double* scratch, size_t order) {
  double error = r[0];
  std::fill(a, a + order + 1, 0.0);
  a[0] = 1;
  for (size_t m = 1; m <= order; ++m) {
    // Rounding can take the error below 0, where the recursion would no longer be stable.
    if (!(error > 0.0)) return;
    double acc = r[m];
    for (size_t j = 1; j < m; ++j) acc += a[j] * r[m - j];
    const double k = -acc / error;
    // Copied first, since updating in place would read coefficients already changed.
    for (size_t j = 1; j < m; ++j) scratch[j] = a[m - j];
    for (size_t j = 1; j < m; ++j) a[j] += k * scratch[j];
    a[m] = k;
    error *= 1 - k * k;
  }
}

// Needs at least order samples before offset, and new samples feed later ones: with order 1 and
// a[1] = -0.5, a last sample of 8 is followed by 4, 2, 1.
void Extrapolate(double* buffer, size_t offset, size_t count, const double* a, size_t order) {
  std::fill(buffer + offset, buffer + offset + count, 0.0);
  for (size_t i = 0; i < count; ++i) {
    double sum = 0;
    double* at = buffer + offset + i;
    for (size_t j = 1; j <= order; ++j) sum += a[j] * at[-static_cast<std::ptrdiff_t>(j)];
    *at = -sum;
  }
}
