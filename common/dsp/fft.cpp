/*
 * Runs real and multi-channel transforms through FFTW, with plans kept in one cache for the whole
 * process. Init fetches the plans and must succeed before a transform is run. Plans are made on
 * temporary arrays and later executed on others, so array alignment has to match what the plan was
 * made for. RealFft ensures this by working in its own arrays, while InterleavedFft works on the
 * caller's and picks a plan by their alignment.
 */
#include "common/dsp/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace fft_detail {

enum class Kind { RealForward, RealInverse, InterleavedReal, InterleavedComplex };

// Only one member is set, depending on the precision in the cache key.
struct Plan {
  fftw_plan d = nullptr;
  fftwf_plan f = nullptr;
};

// Memory from fftw_malloc has to go back through fftw_free, not delete or free.
void FreeArray::operator()(void* p) const { fftw_free(p); }

}  // namespace fft_detail

void* AllocateFftBytes(size_t bytes) { return bytes ? fftw_malloc(bytes) : nullptr; }

namespace fft_detail {

namespace {

// Every plan of the process. Plans are destroyed only with the cache, under its lock.
class PlanCache {
 public:
  // A function-local static is built on first use, and the language makes that safe when several
  // threads arrive at once.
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
  const Plan* Get(Kind kind, size_t n, bool single, size_t stride, bool aligned) {
    // Held during planning as well, because FFTW's planner is not thread-safe, unlike the
    // execution of finished plans. It also keeps two threads from making the same plan twice.
    std::lock_guard guard(lock_);
    const Key key{kind, n, single, stride, aligned};
    auto found = plans_.find(key);
    // The pointer stays valid as the map grows, since each plan has its own allocation.
    if (found != plans_.end()) return found->second.get();
    auto plan = std::make_unique<Plan>();
    // Without FFTW_UNALIGNED a plan may use SIMD instructions that require aligned arrays.
    const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : FFTW_UNALIGNED);
    if (single) {
      plan->f = MakeSingle(kind, n, flags);
      // A refusal is not stored, so a later request for the same key tries again.
      if (!plan->f) return nullptr;
    } else {
      plan->d = MakeDouble(kind, n, stride, flags);
      if (!plan->d) return nullptr;
    }
    return plans_.emplace(key, std::move(plan)).first->second.get();
  }

 private:
  using Key = std::tuple<Kind, size_t, bool, size_t, bool>;

  // FFTW_ESTIMATE plans leave the arrays alone, but the planner wants real ones, aligned as
  // fftw_malloc aligns.
  struct Arrays {
    explicit Arrays(size_t bytes) : a(fftw_malloc(bytes)), b(fftw_malloc(bytes)) {}
    ~Arrays() {
      fftw_free(a);
      fftw_free(b);
    }
    bool Ok() const { return a && b; }
    void* a;
    void* b;
  };

  static fftwf_plan MakeSingle(Kind kind, size_t n, unsigned flags) {
    // n real samples give n / 2 + 1 complex bins, which take n + 2 values for even n: 8 samples
    // give 5 bins, or 10 floats. Both arrays get the larger size.
    Arrays arrays((n + 2) * sizeof(float));
    if (!arrays.Ok()) return nullptr;
    auto* real = static_cast<float*>(arrays.a);
    auto* bins = static_cast<fftwf_complex*>(arrays.b);
    const int length = static_cast<int>(n);
    if (kind == Kind::RealForward) return fftwf_plan_dft_r2c_1d(length, real, bins, flags);
    return fftwf_plan_dft_c2r_1d(length, bins, real, flags);
  }

  static fftw_plan MakeDouble(Kind kind, size_t n, size_t stride, unsigned flags) {
    const int length = static_cast<int>(n);
    switch (kind) {
      case Kind::RealForward:
      case Kind::RealInverse: {
        Arrays arrays((n + 2) * sizeof(double));
        if (!arrays.Ok()) return nullptr;
        auto* real = static_cast<double*>(arrays.a);
        auto* bins = static_cast<fftw_complex*>(arrays.b);
        if (kind == Kind::RealForward) return fftw_plan_dft_r2c_1d(length, real, bins, flags);
        return fftw_plan_dft_c2r_1d(length, bins, real, flags);
      }
      case Kind::InterleavedReal:
      case Kind::InterleavedComplex: {
        Arrays arrays(n * stride * sizeof(fftw_complex));
        if (!arrays.Ok()) return nullptr;
        auto* in = static_cast<fftw_complex*>(arrays.a);
        auto* out = static_cast<fftw_complex*>(arrays.b);
        // One transform has length n and steps over `stride` channels; `many` repeats it for each
        // channel, one element further on. With 2 channels, channel 1 occupies elements 1, 3, 5
        // and so on, and the output is interleaved in the same way.
        fftw_iodim dim{length, static_cast<int>(stride), static_cast<int>(stride)};
        fftw_iodim many{static_cast<int>(stride), 1, 1};
        if (kind == Kind::InterleavedReal)
          return fftw_plan_guru_dft_r2c(1, &dim, 1, &many, reinterpret_cast<double*>(in), out, flags | FFTW_PRESERVE_INPUT);
        // FFTW_PRESERVE_INPUT keeps the promise of the const input in ForwardReal and
        // ForwardComplex.
        return fftw_plan_guru_dft(1, &dim, 1, &many, in, out, FFTW_FORWARD, flags | FFTW_PRESERVE_INPUT);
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
  // Repeating the current length costs nothing. Otherwise the object is emptied first and filled
  // only after every check has passed, so a failed Init leaves it without plans and with length 0.
  if (n == n_ && forward_) return true;
  n_ = 0;
  forward_ = inverse_ = nullptr;
  real_.reset();
  complex_.reset();
  if (!IsFftLength(n) || n > fft_detail::kLargest) return false;
  constexpr bool single = sizeof(T) == sizeof(float);
  const auto* forward = PlanCache::Instance().Get(Kind::RealForward, n, single, 1, true);
  const auto* inverse = PlanCache::Instance().Get(Kind::RealInverse, n, single, 1, true);
  auto real = AllocateFftArray<T>(n);
  auto complex = AllocateFftArray<T>(n + 2);
  // The plans use SIMD: they run only on arrays of the alignment fftw_malloc gives.
  if (!forward || !inverse || !real || !complex || fftw_alignment_of(reinterpret_cast<double*>(real.get())) != 0 ||
      fftw_alignment_of(reinterpret_cast<double*>(complex.get())) != 0)
    return false;
  real_ = std::move(real);
  complex_ = std::move(complex);
  forward_ = forward;
  inverse_ = inverse;
  n_ = n;
  return true;
}

namespace {

// Selects the FFTW interface for the precision. `forward` has to agree with the kind of plan
// passed, since the two directions use different calls.
template <typename T>
void Execute(const fft_detail::Plan* plan, T* in, T* out, bool forward);

template <>
void Execute<float>(const fft_detail::Plan* plan, float* in, float* out, bool forward) {
  if (forward) {
    fftwf_execute_dft_r2c(plan->f, in, reinterpret_cast<fftwf_complex*>(out));
  } else {
    fftwf_execute_dft_c2r(plan->f, reinterpret_cast<fftwf_complex*>(in), out);
  }
}

template <>
void Execute<double>(const fft_detail::Plan* plan, double* in, double* out, bool forward) {
  if (forward) {
    fftw_execute_dft_r2c(plan->d, in, reinterpret_cast<fftw_complex*>(out));
  } else {
    fftw_execute_dft_c2r(plan->d, reinterpret_cast<fftw_complex*>(in), out);
  }
}

}  // namespace

// Expects the n samples already in real_. The bins come out as alternating real and imaginary
// parts, unscaled, and last until complex_ is next written.
template <typename T>
const T* RealFft<T>::ForwardInput() {
  Execute<T>(forward_, real_.get(), complex_.get(), true);
  return complex_.get();
}

template <typename T>
void RealFft<T>::Forward(T* data) {
  // `data` needs room for n + 2 values, as the bins come back split: for n = 8 the real parts take
  // 0 to 4 and the imaginary parts 5 to 9.
  const size_t half = n_ / 2 + 1;
  std::copy(data, data + n_, real_.get());
  const T* bins = ForwardInput();
  T* re = data;
  T* im = data + half;
  for (size_t k = 0; k < half; ++k) {
    re[k] = bins[2 * k];
    im[k] = bins[2 * k + 1];
  }
}

// Expects the bins in complex_ and returns samples n times too large. FFTW's complex-to-real
// transform may overwrite its input, so the bins must be loaded again before another call.
template <typename T>
const T* RealFft<T>::InverseBins() {
  T* bins = complex_.get();
  // A real signal has no imaginary part at DC and Nyquist, whatever the caller left there.
  bins[1] = T(0);
  bins[n_ + 1] = T(0);
  Execute<T>(inverse_, bins, real_.get(), false);
  return real_.get();
}

template <typename T>
void RealFft<T>::Inverse(T* data) {
  const size_t half = n_ / 2 + 1;
  T* bins = complex_.get();
  const T* re = data;
  const T* im = data + half;
  for (size_t k = 0; k < half; ++k) {
    bins[2 * k] = re[k];
    bins[2 * k + 1] = im[k];
  }
  const T* real = InverseBins();
  // Undoes the factor n, so Forward followed by Inverse restores the signal up to rounding. Only
  // the first n values of `data` are written.
  const T scale = T(1) / static_cast<T>(n_);
  for (size_t j = 0; j < n_; ++j) data[j] = real[j] * scale;
}

// The member templates are defined in this source file, so the two precisions have to be
// instantiated here for other sources to link to them.
template class RealFft<float>;
template class RealFft<double>;

bool InterleavedFft::Init(size_t n, size_t channels) {
  if (n == n_ && channels == channels_ && real_[0]) return true;
  n_ = channels_ = 0;
  real_[0] = real_[1] = complex_[0] = complex_[1] = nullptr;
  if (!IsFftLength(n) || channels < 1 || channels > 64 || n * channels > fft_detail::kLargest) return false;
  const fft_detail::Plan* plans[4];
  // Index 0 is for aligned arrays and 1 for unaligned ones. Both variants are fetched now, so a
  // transform never has to plan or fail for lack of a plan.
  for (int unaligned = 0; unaligned < 2; ++unaligned) {
    plans[2 * unaligned] = PlanCache::Instance().Get(Kind::InterleavedReal, n, false, channels, unaligned == 0);
    plans[2 * unaligned + 1] = PlanCache::Instance().Get(Kind::InterleavedComplex, n, false, channels, unaligned == 0);
  }
  if (std::find(std::begin(plans), std::end(plans), nullptr) != std::end(plans)) return false;
  real_[0] = plans[0];
  complex_[0] = plans[1];
  real_[1] = plans[2];
  complex_[1] = plans[3];
  n_ = n;
  channels_ = channels;
  return true;
}

namespace {

// 0 for arrays aligned as fftw_malloc aligns them, else 1.
int AlignmentClass(const void* in, const void* out) {
  // One unaligned array is enough to require the unaligned plan. The casts only satisfy FFTW's
  // non-const parameter; nothing is written.
  auto* a = static_cast<double*>(const_cast<void*>(in));
  auto* b = static_cast<double*>(const_cast<void*>(out));
  return fftw_alignment_of(a) == 0 && fftw_alignment_of(b) == 0 ? 0 : 1;
}

}  // namespace

// `in` holds n x channels samples and `out` receives n / 2 + 1 bins per channel, unscaled. The two
// must be different arrays, because the plan was made for separate ones.
void InterleavedFft::ForwardReal(const double* in, std::complex<double>* out) const {
  fftw_execute_dft_r2c(real_[AlignmentClass(in, out)]->d, const_cast<double*>(in), reinterpret_cast<fftw_complex*>(out));
}

// Gives n bins per channel, again unscaled and into a separate array.
void InterleavedFft::ForwardComplex(const std::complex<double>* in, std::complex<double>* out) const {
  fftw_execute_dft(complex_[AlignmentClass(in, out)]->d,
                   reinterpret_cast<fftw_complex*>(const_cast<std::complex<double>*>(in)),
                   reinterpret_cast<fftw_complex*>(out));
}
