/*
 * Filters a stream block by block with a filter redesigned from each block's mask, using
 * overlap-save with transforms of twice the block length. Init sizes the buffers, and the first
 * ProcessBlock prepares the transforms. Each block is joined to the input before it, multiplied in
 * the frequency domain by the previous and the new filter, and faded from one result to the other.
 * The last input and the last filter spectrum carry over, so blocks must arrive in order.
 */
#include "effects/spectral/spectral_mask_filter.h"

#include <algorithm>
#include <cmath>

bool SpectralMaskFilter::Init(int n) {
  blockLength_ = n;
  // Room for a spectrum of 2N samples: N + 1 real parts followed by N + 1 imaginary parts.
  const size_t size = static_cast<size_t>(2 * n + 2);
  block_.assign(size, 0.0f);
  product_.assign(size, 0.0f);
  filter_.assign(size, 0.0f);
  previous_.assign(static_cast<size_t>(n), 0.0f);
  previousFilter_.assign(size, 0.0f);
  havePrevious_ = false;
  ramp_.resize(static_cast<size_t>(n));
  // The half-sample offset makes the fade symmetric: for n = 4 the ramp is 0.125, 0.375, 0.625,
  // 0.875.
  for (int i = 0; i < n; ++i) ramp_[static_cast<size_t>(i)] = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
  // The transforms are prepared by the first block: a learning engine sizes its filters and never
  // runs them.
  prepared_ = false;
  return n >= 2 && (n & (n - 1)) == 0;
}

void SpectralMaskFilter::Prepare() {
  const int n = blockLength_;
  // If this fails, ProcessBlock leaves its block unchanged and tries again with the next one.
  prepared_ = forward_.Prepare(2 * n) && inverse_.Prepare(2 * n);
  if (prepared_) PrepareDesign(n / 2 + 1, n);
}

void SpectralMaskFilter::PrepareDesign(int gains, int taps) {
  const int m = 2 * gains - 2;
  if (m == designLength_ && taps == designTaps_) return;
  designLength_ = m;
  designTaps_ = taps;
  design_.assign(static_cast<size_t>(m + 2), 0.0f);
  designTransform_.Prepare(m);
  // The phase of each bin depends only on the lengths: theta_k = pi (-(T - 1)) k / (M - 1).
  const float pi = static_cast<float>(std::acos(-1.0));
  phaseCos_.resize(static_cast<size_t>(m / 2 + 1));
  phaseSin_.resize(static_cast<size_t>(m / 2 + 1));
  for (int k = 0; k <= m / 2; ++k) {
    // When taps equals m the phase moves by -pi a bin, which is a delay of m / 2 samples: the half
    // block by which the output lags.
    const double theta = static_cast<double>(pi) * -(taps - 1) * k / (m - 1);
    phaseCos_[static_cast<size_t>(k)] = static_cast<float>(std::cos(theta));
    phaseSin_[static_cast<size_t>(k)] = static_cast<float>(std::sin(theta));
  }
  tapWindow_.Resize(taps);
}

void SpectralMaskFilter::DesignFilter(const float* mask, int gains, int taps, float* out) {
  PrepareDesign(gains, taps);
  const int m = designLength_;
  float* re = design_.data();
  float* im = design_.data() + m / 2 + 1;
  for (int k = 0; k <= m / 2; ++k) {
    re[k] = phaseCos_[static_cast<size_t>(k)] * mask[k];
    im[k] = phaseSin_[static_cast<size_t>(k)] * mask[k];
  }
  designTransform_.Inverse(design_.data());
  const float* hann = tapWindow_.Window(kHannWindow).data();
  // The inverse transform yields m values; taps beyond them are set to zero.
  const int usable = std::min(taps, m);
  for (int i = 0; i < usable; ++i) out[i] = hann[i] * design_[static_cast<size_t>(i)];
  for (int i = usable; i < taps; ++i) out[i] = 0.0f;
}

void SpectralMaskFilter::ProcessBlock(float* block, const float* mask) {
  if (!prepared_) Prepare();
  if (!prepared_) return;
  const int n = blockLength_;
  // The last block and this one, so that both filters see the continuous input.
  std::copy(previous_.begin(), previous_.end(), block_.data());
  std::copy(block, block + n, block_.data() + n);
  block_[2 * n] = block_[2 * n + 1] = 0.0f;
  // Kept now, because the output is written over the input in `block`.
  std::copy(block, block + n, previous_.data());
  DesignFilter(mask, n / 2 + 1, n, filter_.data());
  // DesignFilter fills only the first N taps, and what follows is left from an older spectrum. The
  // padding must be zero for the second half of the product to be a linear convolution.
  std::fill(filter_.begin() + n, filter_.end(), 0.0f);
  forward_.Forward(block_.data());
  forward_.Forward(filter_.data());
  // The first block has no filter to fade from, so it fades between two equal ones.
  if (!havePrevious_) std::copy(filter_.begin(), filter_.end(), previousFilter_.begin());
  const float* xr = block_.data();
  const float* xi = block_.data() + n + 1;
  // Circular convolution over 2N is the linear one for the second N outputs, this block's.
  auto convolve = [&](const std::vector<float>& filter) {
    const float* hr = filter.data();
    const float* hi = filter.data() + n + 1;
    float* pr = product_.data();
    float* pi = product_.data() + n + 1;
    for (int k = 0; k <= n; ++k) {
      pr[k] = xr[k] * hr[k] - xi[k] * hi[k];
      pi[k] = xr[k] * hi[k] + xi[k] * hr[k];
    }
    inverse_.Inverse(product_.data());
  };
  convolve(previousFilter_);
  const float* y = product_.data() + n;
  // Stored before the next convolve, which overwrites the product_ values y points to.
  for (int i = 0; i < n; ++i) block[i] = (1.0f - ramp_[static_cast<size_t>(i)]) * y[i];
  convolve(filter_);
  for (int i = 0; i < n; ++i) block[i] += ramp_[static_cast<size_t>(i)] * y[i];
  // The new spectrum becomes the next block's starting filter without a copy; the old one is
  // overwritten by the next design.
  std::swap(previousFilter_, filter_);
  havePrevious_ = true;
}
