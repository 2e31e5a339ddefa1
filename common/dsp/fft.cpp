#include "common/dsp/fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <tuple>

namespace fft_detail {

enum class Kind { RealForward, RealInverse, InterleavedReal, InterleavedComplex };

struct Plan {
  fftw_plan d = nullptr;
  fftwf_plan f = nullptr;
};

namespace {

constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

// Every plan of the process. Plans are destroyed only with the cache, under its lock.
class PlanCache {
 public:
  static PlanCache& Instance() {
    static PlanCache cache;
    return cache;
  }

  ~PlanCache() {
    std::lock_guard guard(lock_);
    for (auto& [key, plan] : plans_) {
      if (plan->d) fftw_destroy_plan(plan->d);
      if (plan->f) fftwf_destroy_plan(plan->f);
    }
  }

  // The plan, made on first use; null when FFTW refuses it.
  const Plan* Get(Kind kind, size_t n, bool single, size_t stride) {
    std::lock_guard guard(lock_);
    const Key key{kind, n, single, stride};
    auto found = plans_.find(key);
    if (found != plans_.end()) return found->second.get();
    auto plan = std::make_unique<Plan>();
    if (single) {
      plan->f = MakeSingle(kind, n);
      if (!plan->f) return nullptr;
    } else {
      plan->d = MakeDouble(kind, n, stride);
      if (!plan->d) return nullptr;
    }
    return plans_.emplace(key, std::move(plan)).first->second.get();
  }

 private:
  using Key = std::tuple<Kind, size_t, bool, size_t>;

  // FFTW_ESTIMATE plans leave the arrays alone, but the planner wants real ones.
  template <typename T>
  struct Arrays {
    explicit Arrays(size_t count) : a(static_cast<T*>(fftw_malloc(count * sizeof(T)))), b(static_cast<T*>(fftw_malloc(count * sizeof(T)))) {}
    ~Arrays() {
      fftw_free(a);
      fftw_free(b);
    }
    bool Ok() const { return a && b; }
    T* a;
    T* b;
  };

  static fftwf_plan MakeSingle(Kind kind, size_t n) {
    Arrays<float> arrays(n + 2);
    if (!arrays.Ok()) return nullptr;
    fftwf_iodim dim{static_cast<int>(n), 1, 1};
    const size_t half = n / 2 + 1;
    if (kind == Kind::RealForward)
      return fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, arrays.a, arrays.b, arrays.b + half, kFlags);
    return fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, arrays.b, arrays.b + half, arrays.a, kFlags);
  }

  static fftw_plan MakeDouble(Kind kind, size_t n, size_t stride) {
    const size_t half = n / 2 + 1;
    switch (kind) {
      case Kind::RealForward:
      case Kind::RealInverse: {
        Arrays<double> arrays(n + 2);
        if (!arrays.Ok()) return nullptr;
        fftw_iodim dim{static_cast<int>(n), 1, 1};
        if (kind == Kind::RealForward)
          return fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, arrays.a, arrays.b, arrays.b + half, kFlags);
        return fftw_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, arrays.b, arrays.b + half, arrays.a, kFlags);
      }
      case Kind::InterleavedReal: {
        Arrays<fftw_complex> arrays(n * stride);
        if (!arrays.Ok()) return nullptr;
        fftw_iodim dim{static_cast<int>(n), static_cast<int>(stride), static_cast<int>(stride)};
        fftw_iodim many{static_cast<int>(stride), 1, 1};
        return fftw_plan_guru_dft_r2c(1, &dim, 1, &many, reinterpret_cast<double*>(arrays.a), arrays.b,
                                      kFlags | FFTW_PRESERVE_INPUT);
      }
      case Kind::InterleavedComplex: {
        Arrays<fftw_complex> arrays(n * stride);
        if (!arrays.Ok()) return nullptr;
        fftw_iodim dim{static_cast<int>(n), static_cast<int>(stride), static_cast<int>(stride)};
        fftw_iodim many{static_cast<int>(stride), 1, 1};
        return fftw_plan_guru_dft(1, &dim, 1, &many, arrays.a, arrays.b, FFTW_FORWARD, kFlags | FFTW_PRESERVE_INPUT);
      }
    }
    return nullptr;
  }

  std::mutex lock_;
  std::map<Key, std::unique_ptr<Plan>> plans_;
};

// Lengths FFTW takes as int, with room for the split arrays.
constexpr size_t kLargest = size_t(1) << 28;

}  // namespace
}  // namespace fft_detail

using fft_detail::Kind;
using fft_detail::PlanCache;

template <typename T>
RealFft<T>::RealFft() = default;
template <typename T>
RealFft<T>::~RealFft() = default;

template <typename T>
bool RealFft<T>::Init(size_t n) {
  if (n == n_ && forward_) return true;
  n_ = 0;
  forward_ = inverse_ = nullptr;
  if (!IsFftLength(n) || n > fft_detail::kLargest) return false;
  constexpr bool single = sizeof(T) == sizeof(float);
  const auto* forward = PlanCache::Instance().Get(Kind::RealForward, n, single, 1);
  const auto* inverse = PlanCache::Instance().Get(Kind::RealInverse, n, single, 1);
  if (!forward || !inverse) return false;
  scratch_.assign(n, T(0));
  forward_ = forward;
  inverse_ = inverse;
  n_ = n;
  return true;
}

template <>
void RealFft<float>::Forward(float* data) {
  std::copy(data, data + n_, scratch_.data());
  fftwf_execute_split_dft_r2c(forward_->f, scratch_.data(), data, data + n_ / 2 + 1);
}

template <>
void RealFft<double>::Forward(double* data) {
  std::copy(data, data + n_, scratch_.data());
  fftw_execute_split_dft_r2c(forward_->d, scratch_.data(), data, data + n_ / 2 + 1);
}

template <>
void RealFft<float>::Inverse(float* data) {
  const size_t half = n_ / 2 + 1;
  data[half] = 0;
  data[n_ + 1] = 0;
  fftwf_execute_split_dft_c2r(inverse_->f, data, data + half, scratch_.data());
  const float scale = 1.0f / static_cast<float>(n_);
  for (size_t j = 0; j < n_; ++j) data[j] = scratch_[j] * scale;
}

template <>
void RealFft<double>::Inverse(double* data) {
  const size_t half = n_ / 2 + 1;
  data[half] = 0;
  data[n_ + 1] = 0;
  fftw_execute_split_dft_c2r(inverse_->d, data, data + half, scratch_.data());
  const double scale = 1.0 / static_cast<double>(n_);
  for (size_t j = 0; j < n_; ++j) data[j] = scratch_[j] * scale;
}

template class RealFft<float>;
template class RealFft<double>;

bool InterleavedFft::Init(size_t n, size_t channels) {
  if (n == n_ && channels == channels_ && real_) return true;
  n_ = channels_ = 0;
  real_ = complex_ = nullptr;
  if (!IsFftLength(n) || channels < 1 || channels > 64 || n * channels > fft_detail::kLargest) return false;
  const auto* real = PlanCache::Instance().Get(Kind::InterleavedReal, n, false, channels);
  const auto* complex = PlanCache::Instance().Get(Kind::InterleavedComplex, n, false, channels);
  if (!real || !complex) return false;
  real_ = real;
  complex_ = complex;
  n_ = n;
  channels_ = channels;
  return true;
}

void InterleavedFft::ForwardReal(const double* in, std::complex<double>* out) const {
  fftw_execute_dft_r2c(real_->d, const_cast<double*>(in), reinterpret_cast<fftw_complex*>(out));
}

void InterleavedFft::ForwardComplex(const std::complex<double>* in, std::complex<double>* out) const {
  fftw_execute_dft(complex_->d, reinterpret_cast<fftw_complex*>(const_cast<std::complex<double>*>(in)),
                   reinterpret_cast<fftw_complex*>(out));
}
