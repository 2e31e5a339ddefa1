#include "effects/timescale/phase_vocoder.h"

#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// trunc(floor(m (produced + j)) - base), formed in extended precision.
int64_t FrameIndex(long double t, uint64_t base) {
  return static_cast<int64_t>(std::floor(t) - static_cast<long double>(base));
}

#if defined(__x86_64__)
// The directions of bins [0, count) four at a time, by the same correctly rounded operations as
// the loops of PolarOf: the 256-bit division is the one that bounds the loop, and it does twice
// the work of two 128-bit ones in about the same time.
__attribute__((target("avx"))) size_t PolarFour(const float* re, const float* im, size_t count, float* magnitude,
                                                double* cosine, double* sine) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128 xf = _mm_loadu_ps(re + k), yf = _mm_loadu_ps(im + k);
    _mm_storeu_ps(magnitude + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(xf, xf), _mm_mul_ps(yf, yf))));
    const __m256d x = _mm256_cvtps_pd(xf), y = _mm256_cvtps_pd(yf);
    const __m256d length = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)));
    const __m256d inverse = _mm256_div_pd(one, length);
    const __m256d some = _mm256_cmp_pd(length, zero, _CMP_GT_OQ);
    const __m256d unitX = _mm256_or_pd(_mm256_and_pd(x, sign), one);
    _mm256_storeu_pd(cosine + k, _mm256_blendv_pd(unitX, _mm256_mul_pd(x, inverse), some));
    _mm256_storeu_pd(sine + k, _mm256_and_pd(some, _mm256_mul_pd(y, inverse)));
  }
  return k;
}

// One synthesis frame's bins [0, count) four at a time, by the operations of the loops of Stretch
// in their order.
__attribute__((target("avx"))) size_t TurnFour(double frac, const float* magA, const float* magB, const double* ac,
                                               const double* as, const double* bc, const double* bs, double* dirX,
                                               double* dirY, float* re, float* im, size_t count) {
  const __m256d wa = _mm256_set1_pd(1.0 - frac), wb = _mm256_set1_pd(frac);
  const __m256d half = _mm256_set1_pd(0.5), threeHalves = _mm256_set1_pd(1.5);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d magnitude = _mm256_add_pd(_mm256_mul_pd(wa, _mm256_cvtps_pd(_mm_loadu_ps(magA + k))),
                                            _mm256_mul_pd(wb, _mm256_cvtps_pd(_mm_loadu_ps(magB + k))));
    const __m256d mag = _mm256_cvtps_pd(_mm256_cvtpd_ps(magnitude));
    const __m256d x = _mm256_loadu_pd(dirX + k), y = _mm256_loadu_pd(dirY + k);
    _mm_storeu_ps(re + k, _mm256_cvtpd_ps(_mm256_mul_pd(mag, x)));
    _mm_storeu_ps(im + k, _mm256_cvtpd_ps(_mm256_mul_pd(mag, y)));
    const __m256d a = _mm256_loadu_pd(ac + k), b = _mm256_loadu_pd(as + k);
    const __m256d c = _mm256_loadu_pd(bc + k), d = _mm256_loadu_pd(bs + k);
    const __m256d turnX = _mm256_add_pd(_mm256_mul_pd(c, a), _mm256_mul_pd(d, b));
    const __m256d turnY = _mm256_sub_pd(_mm256_mul_pd(d, a), _mm256_mul_pd(c, b));
    const __m256d nextX = _mm256_sub_pd(_mm256_mul_pd(x, turnX), _mm256_mul_pd(y, turnY));
    const __m256d nextY = _mm256_add_pd(_mm256_mul_pd(x, turnY), _mm256_mul_pd(y, turnX));
    const __m256d scale = _mm256_sub_pd(
        threeHalves, _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(nextX, nextX), _mm256_mul_pd(nextY, nextY))));
    _mm256_storeu_pd(dirX + k, _mm256_mul_pd(nextX, scale));
    _mm256_storeu_pd(dirY + k, _mm256_mul_pd(nextY, scale));
  }
  return k;
}

bool HasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

}  // namespace

void PhaseVocoder::Init(size_t n) {
  n_ = n;
  bins_ = n / 2 + 1;
  re_.assign(bins_, 1.0);
  im_.assign(bins_, 0.0);
  polar_.clear();
  started_ = false;
}

double PhaseVocoder::Phase(size_t k) const { return -std::atan2(im_[k], re_[k]); }

size_t PhaseVocoder::CountFrames(double m, uint64_t base, uint64_t produced, size_t frames) {
  if (frames < 2) return 0;
  const int64_t last = static_cast<int64_t>(frames) - 1;
  size_t i = 0;
  while (FrameIndex(static_cast<long double>(m) * static_cast<long double>(produced + i), base) < last) ++i;
  return i;
}

const PhaseVocoder::Polar& PhaseVocoder::PolarOf(size_t index, const float* frame) {
  Polar& p = polar_[index];
  if (!p.ready) {
    p.magnitude.resize(bins_);
    p.cosine.resize(bins_);
    p.sine.resize(bins_);
    const float* re = frame;
    const float* im = frame + bins_;
    size_t k = 0;
#if defined(__x86_64__)
    if (HasAvx()) k = PolarFour(re, im, bins_, p.magnitude.data(), p.cosine.data(), p.sine.data());
#endif
#if defined(__SSE2__)
    // Two bins at a time, with the same correctly rounded operations as the loop below.
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= bins_; k += 2) {
      const __m128 xf = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(re + k)));
      const __m128 yf = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(im + k)));
      const __m128 magnitude = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(xf, xf), _mm_mul_ps(yf, yf)));
      _mm_store_sd(reinterpret_cast<double*>(&p.magnitude[k]), _mm_castps_pd(magnitude));
      const __m128d x = _mm_cvtps_pd(xf), y = _mm_cvtps_pd(yf);
      const __m128d length = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)));
      const __m128d inverse = _mm_div_pd(one, length);
      const __m128d some = _mm_cmpgt_pd(length, zero);
      // Without length: +1 or -1 by the sign of x, and no sine.
      const __m128d unitX = _mm_or_pd(_mm_and_pd(x, sign), one);
      _mm_storeu_pd(&p.cosine[k], _mm_or_pd(_mm_and_pd(some, _mm_mul_pd(x, inverse)), _mm_andnot_pd(some, unitX)));
      _mm_storeu_pd(&p.sine[k], _mm_and_pd(some, _mm_mul_pd(y, inverse)));
    }
#endif
    for (; k < bins_; ++k) {
      p.magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
      const double x = re[k], y = im[k];
      const double length = std::sqrt(x * x + y * y);
      if (length > 0) {
        const double inverse = 1.0 / length;
        p.cosine[k] = x * inverse;
        p.sine[k] = y * inverse;
      } else {
        p.cosine[k] = std::signbit(x) ? -1.0 : 1.0;
        p.sine[k] = 0.0;
      }
    }
    p.ready = true;
  }
  return p;
}

size_t PhaseVocoder::Stretch(double m, uint64_t& base, uint64_t& produced, const std::deque<float*>& analysis,
                             std::deque<float*>& synthesis, FramePool& pool) {
  const size_t frames = analysis.size();
  const size_t count = CountFrames(m, base, produced, frames);
  for (float* frame : synthesis) pool.Give(frame);
  synthesis.clear();
  if (polar_.size() < frames) polar_.resize(frames);
  for (size_t j = 0; j < count; ++j) {
    const long double t = static_cast<long double>(m) * static_cast<long double>(produced + j);
    const auto idx = static_cast<size_t>(FrameIndex(t, base));
    const double frac = static_cast<double>(t - std::floor(t));
    const Polar& a = PolarOf(idx, analysis[idx]);
    const Polar& b = PolarOf(idx + 1, analysis[idx + 1]);
    // The stream's first synthesis frame takes its analysis frame's phases, so that the bins keep
    // the phase relations the window gave them; from zero phases every bin of a tone would start
    // in step, and the frames would cancel where the window's bins alternate in sign.
    if (!started_) {
      for (size_t k = 0; k < bins_; ++k) {
        re_[k] = a.cosine[k];
        im_[k] = a.sine[k];
      }
      started_ = true;
    }
    float* out = pool.Take();
    float* re = out;
    float* im = out + bins_;
    size_t k = 0;
#if defined(__x86_64__)
    if (HasAvx()) {
      k = TurnFour(frac, a.magnitude.data(), b.magnitude.data(), a.cosine.data(), a.sine.data(), b.cosine.data(),
                   b.sine.data(), re_.data(), im_.data(), re, im, bins_);
    }
#endif
#if defined(__SSE2__)
    // Two bins at a time, through the same operations in the same order as the loop below.
    const __m128d wa = _mm_set1_pd(1.0 - frac), wb = _mm_set1_pd(frac);
    const __m128d half = _mm_set1_pd(0.5), threeHalves = _mm_set1_pd(1.5);
    const auto twoFloats = [](const float* p) {
      return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
    };
    const auto storeTwoFloats = [](float* p, __m128d v) {
      _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(_mm_cvtpd_ps(v)));
    };
    for (; k + 2 <= bins_; k += 2) {
      const __m128d magnitude =
          _mm_add_pd(_mm_mul_pd(wa, twoFloats(&a.magnitude[k])), _mm_mul_pd(wb, twoFloats(&b.magnitude[k])));
      const __m128d mag = _mm_cvtps_pd(_mm_cvtpd_ps(magnitude));
      const __m128d x = _mm_loadu_pd(&re_[k]), y = _mm_loadu_pd(&im_[k]);
      storeTwoFloats(re + k, _mm_mul_pd(mag, x));
      storeTwoFloats(im + k, _mm_mul_pd(mag, y));
      const __m128d ac = _mm_loadu_pd(&a.cosine[k]), as = _mm_loadu_pd(&a.sine[k]);
      const __m128d bc = _mm_loadu_pd(&b.cosine[k]), bs = _mm_loadu_pd(&b.sine[k]);
      const __m128d turnX = _mm_add_pd(_mm_mul_pd(bc, ac), _mm_mul_pd(bs, as));
      const __m128d turnY = _mm_sub_pd(_mm_mul_pd(bs, ac), _mm_mul_pd(bc, as));
      const __m128d nextX = _mm_sub_pd(_mm_mul_pd(x, turnX), _mm_mul_pd(y, turnY));
      const __m128d nextY = _mm_add_pd(_mm_mul_pd(x, turnY), _mm_mul_pd(y, turnX));
      const __m128d scale =
          _mm_sub_pd(threeHalves, _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(nextX, nextX), _mm_mul_pd(nextY, nextY))));
      _mm_storeu_pd(&re_[k], _mm_mul_pd(nextX, scale));
      _mm_storeu_pd(&im_[k], _mm_mul_pd(nextY, scale));
    }
#endif
    for (; k < bins_; ++k) {
      const float mag = static_cast<float>((1.0 - frac) * a.magnitude[k] + frac * b.magnitude[k]);
      const double x = re_[k], y = im_[k];
      re[k] = static_cast<float>(mag * x);
      im[k] = static_cast<float>(mag * y);
      // The synthesis direction turns by b's direction against a's: e^{i(beta - alpha)}.
      const double turnX = b.cosine[k] * a.cosine[k] + b.sine[k] * a.sine[k];
      const double turnY = b.sine[k] * a.cosine[k] - b.cosine[k] * a.sine[k];
      const double nextX = x * turnX - y * turnY;
      const double nextY = x * turnY + y * turnX;
      // Rounding would let the length drift from one over a long stream; it stays within a few
      // units of the last place of it, where one Newton step for 1 / length brings it back.
      const double scale = 1.5 - 0.5 * (nextX * nextX + nextY * nextY);
      re_[k] = nextX * scale;
      im_[k] = nextY * scale;
    }
    synthesis.push_back(out);
  }
  // The last analysis frame is the next block's first: its values carry over.
  if (frames > 0) {
    std::swap(polar_[0], polar_[frames - 1]);
    for (size_t f = 1; f < polar_.size(); ++f) polar_[f].ready = false;
  }
  base += frames > 0 ? frames - 1 : 0;
  produced += count;
  return count;
}
