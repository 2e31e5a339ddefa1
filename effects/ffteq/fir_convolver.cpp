/*
 * Filters interleaved frames with a symmetric set of taps, block by block in the frequency domain.
 * Feed gathers frames in the staging buffer and hands each whole block to FilterBlock, which adds
 * the previous block's tail and passes the result to Emit for queueing. Read takes from that queue
 * in whatever amounts the caller has room for. Design must succeed before Start, which takes its
 * buffer sizes from it, and Drain ends a run by pushing out the part block and the tail.
 */
#include "effects/ffteq/fir_convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const double kPi = std::acos(-1.0);

inline double Decode(const BYTE* at, WORD bytes) {
  if (bytes == 2) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  float v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

// Grows v to at least `values` entries and never shrinks it, so old contents stay. Capacity at
// least doubles when it must grow: from 100, a need for 101 reserves 200. On failure v is
// unchanged.
bool FirConvolver::Reserve(std::vector<double>& v, size_t values) {
  if (v.size() >= values) return true;
  try {
    if (v.capacity() < values) v.reserve(std::max(values, v.capacity() * 2));
    v.resize(values);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool FirConvolver::Design(int n, const double* magnitude) {
  // Cleared first and set again only at the end, so each early return leaves Size() at 0.
  n_ = 0;
  if (!IsFftLength(static_cast<size_t>(n)) || !magnitude) return false;
  RealFft<double> half;
  const size_t N = static_cast<size_t>(n);
  // M = L + N holds a block's whole linear convolution, L + N - 1 frames, without wrapping round.
  // N = 1024 gives L = 3072 and M = 4096.
  const size_t L = BlockFor(N), M = L + N;
  if (!half.Init(N) || (fft_.Size() != M && !fft_.Init(M)) || (pair_.Size() != M && !pair_.Init(M))) return false;
  if (!tapSpectrum_ || taps_.size() != N) {
    tapSpectrum_ = AllocateFftArray<double>(M + 2);
    if (!tapSpectrum_) return false;
  }
  try {
    taps_.assign(N, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // h = the inverse transform of the real, even spectrum, already scaled by 1/N.
  std::vector<double> spectrum(N + 2, 0.0);
  for (size_t k = 0; k <= N / 2; ++k) spectrum[k] = magnitude[k];
  half.Inverse(spectrum.data());
  const double* h = spectrum.data();
  auto window = [N](size_t j) {
    const double x = static_cast<double>(j) / static_cast<double>(N);
    return 0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x);
  };
  taps_[N / 2] = h[0];
  // The window peaks at 1 over the centre tap. Writing both mirrored taps from one product keeps
  // them exactly equal, which makes the phase linear.
  for (size_t m = 1; m < N / 2; ++m) taps_[N / 2 + m] = taps_[N / 2 - m] = window(N / 2 + m) * h[m];
  taps_[0] = window(0) * h[N / 2];
  // The taps share the transform used for audio blocks. A run keeps nothing in that input between
  // blocks, so a new design at the same N can come between two Feeds.
  double* x = fft_.Input();
  std::memcpy(x, taps_.data(), sizeof(double) * N);
  std::memset(x + N, 0, sizeof(double) * (M - N));
  std::memcpy(tapSpectrum_.get(), fft_.ForwardInput(), sizeof(double) * (M + 2));
  n_ = n;
  block_len_ = static_cast<int>(L);
  return true;
}

void FirConvolver::Start(int channels) {
  channels_ = std::clamp(channels, 1, kMaxChannels);
  held_ = 0;
  fed_ = 0;
  produced_ = 0;
  limit_ = INT64_MAX;
  // Stays false until every buffer is there; the caller tests Started() to learn of a failure.
  started_ = false;
  const size_t ch = static_cast<size_t>(channels_);
  const size_t values = static_cast<size_t>(n_) * ch, block = static_cast<size_t>(block_len_) * ch;
  // Room for a run's steady state from the start, so that no block allocates.
  if (!Reserve(tails_, values) || !Reserve(block_, block) || !Reserve(staging_, 2 * block)) return;
  try {
    queue_.reserve(queue_.size() + 2 * block);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Reserve keeps old values, so the last run's tail is wiped here.
  std::fill(tails_.begin(), tails_.end(), 0.0);
  started_ = n_ > 0;
}

void FirConvolver::Clear() {
  started_ = false;
  held_ = 0;
  queue_.clear();
  queueRead_ = 0;
}

bool FirConvolver::Feed(const BYTE* in, WORD bytes, int frames) {
  if (!started_ || frames <= 0) return started_;
  const size_t ch = static_cast<size_t>(channels_);
  if (!Reserve(staging_, (held_ + static_cast<size_t>(frames)) * ch)) return false;
  double* to = staging_.data() + held_ * ch;
  const size_t count = static_cast<size_t>(frames) * ch;
  if (bytes == 2) {
    for (size_t i = 0; i < count; ++i) to[i] = Decode(in + 2 * i, 2);
  } else {
    for (size_t i = 0; i < count; ++i) to[i] = Decode(in + 4 * i, 4);
  }
  held_ += static_cast<size_t>(frames);
  fed_ += frames;
  const size_t L = static_cast<size_t>(block_len_);
  size_t at = 0;
  // With L = 3072 and feeds of 1000 frames, the fourth brings the total to 4000: one block is
  // filtered and 928 frames move to the front.
  for (; held_ - at >= L; at += L) FilterBlock(at, L);
  if (at) {
    std::memmove(staging_.data(), staging_.data() + at * ch, sizeof(double) * (held_ - at) * ch);
    held_ -= at;
  }
  return true;
}

// The product of the block in `fft`'s input with the taps' spectrum, transformed back: Forward,
// the product and Inverse's values in their order, without their copies. The samples, unscaled.
const double* FirConvolver::Convolve(RealFft<double>& fft) {
  const size_t bins = fft.Size() / 2 + 1;
  const double* t = tapSpectrum_.get();
  fft.ForwardInput();
  double* b = fft.Bins();
  for (size_t k = 0; k < bins; ++k) {
    const double re = b[2 * k], im = b[2 * k + 1], tr = t[2 * k], ti = t[2 * k + 1];
    b[2 * k] = re * tr - im * ti;
    b[2 * k + 1] = re * ti + im * tr;
  }
  return fft.InverseBins();
}

// One block from staging frame `at`, of which `have` frames are there (zeros follow). Channels go
// in pairs through two transforms, so that the staging is read and the block written in one pass.
void FirConvolver::FilterBlock(size_t at, size_t have) {
  const size_t N = static_cast<size_t>(n_), L = static_cast<size_t>(block_len_), M = L + N;
  const size_t ch = static_cast<size_t>(channels_);
  // The transforms leave a factor of M in the samples, which this takes out.
  const double scale = 1.0 / static_cast<double>(M);
  size_t c = 0;
  for (; c + 1 < ch; c += 2) {
    double* x0 = fft_.Input();
    // A second transform keeps the first channel's result intact until both are written out.
    double* x1 = pair_.Input();
    const double* src = staging_.data() + at * ch + c;
    for (size_t i = 0; i < have; ++i) {
      x0[i] = src[i * ch];
      x1[i] = src[i * ch + 1];
    }
    std::memset(x0 + have, 0, sizeof(double) * (M - have));
    std::memset(x1 + have, 0, sizeof(double) * (M - have));
    const double* y0 = Convolve(fft_);
    const double* y1 = Convolve(pair_);
    double* tail = tails_.data() + c;
    double* out = block_.data() + c;
    for (size_t i = 0; i < N; ++i) {
      out[i * ch] = tail[i * ch] + y0[i] * scale;
      out[i * ch + 1] = tail[i * ch + 1] + y1[i] * scale;
    }
    for (size_t i = N; i < L; ++i) {
      out[i * ch] = y0[i] * scale;
      out[i * ch + 1] = y1[i] * scale;
    }
    // The last N frames overlap the next block's start. This must follow the loop that reads the
    // old tail. L is never below N, so a tail fits within one block.
    for (size_t i = 0; i < N; ++i) {
      tail[i * ch] = y0[L + i] * scale;
      tail[i * ch + 1] = y1[L + i] * scale;
    }
  }
  if (c < ch) {
    double* x = fft_.Input();
    const double* src = staging_.data() + at * ch + c;
    for (size_t i = 0; i < have; ++i) x[i] = src[i * ch];
    std::memset(x + have, 0, sizeof(double) * (M - have));
    const double* y = Convolve(fft_);
    double* tail = tails_.data() + c;
    double* out = block_.data() + c;
    for (size_t i = 0; i < N; ++i) out[i * ch] = tail[i * ch] + y[i] * scale;
    for (size_t i = N; i < L; ++i) out[i * ch] = y[i] * scale;
    for (size_t i = 0; i < N; ++i) tail[i * ch] = y[L + i] * scale;
  }
  Emit(block_.data(), block_len_);
}

// Appends convolution frames to the queue, dropping the run's first N/2 (the filter's delay).
void FirConvolver::Emit(const double* frames, int count) {
  // Once Drain has set the limit, frames past it are cut. With N = 1024 and 1000 frames fed, the
  // limit is 1512: a block of 3072 is cut to 1512, the first 512 are dropped and 1000 remain.
  count = static_cast<int>(std::clamp<int64_t>(limit_ - produced_, 0, count));
  const int64_t skip = std::max<int64_t>(0, static_cast<int64_t>(n_ / 2) - produced_);
  produced_ += count;
  const int64_t keep = count - std::min<int64_t>(count, skip);
  if (keep <= 0) return;
  const size_t ch = static_cast<size_t>(channels_);
  if (queueRead_ == queue_.size()) {
    queue_.clear();
    queueRead_ = 0;
  } else if (queueChannels_ != channels_) {
    // The previous run's frames are read out before this one's; the layouts can't mix.
    return;
  }
  queueChannels_ = channels_;
  // Moving the unread part down only when at least half has been read keeps the copying low over a
  // long run.
  if (queueRead_ > 0 && queueRead_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueRead_));
    queueRead_ = 0;
  }
  const size_t values = static_cast<size_t>(keep) * ch;
  const double* from = frames + static_cast<size_t>(count - keep) * ch;
  const size_t old = queue_.size();
  if (!Reserve(queue_, old + values)) return;
  std::memcpy(queue_.data() + old, from, sizeof(double) * values);
}

bool FirConvolver::Drain() {
  if (!started_) return true;
  started_ = false;
  if (fed_ == 0) return true;
  const int64_t target = fed_ + n_ / 2;  // every input frame, after the dropped delay
  limit_ = target;
  if (held_ > 0) FilterBlock(0, held_);
  held_ = 0;
  const int64_t missing = target - produced_;
  // The delay can reach past the last block. With N = 1024 and 3072 frames fed, nothing is held,
  // 2560 frames were kept and the tail gives the other 512.
  if (missing > 0) Emit(tails_.data(), static_cast<int>(std::min<int64_t>(missing, n_)));
  return true;
}

int FirConvolver::Read(BYTE* out, WORD bytes, int capacity, double gain) {
  const int frames = std::min(Queued(), std::max(capacity, 0));
  const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(queueChannels_);
  const double* from = queue_.data() + queueRead_;
  if (bytes == 2) {
    for (size_t i = 0; i < values; ++i) {
      double x = from[i] * gain;
      // Clamped before the cast, since converting an out-of-range double to int16_t is undefined.
      x = x < -32768.0 ? -32768.0 : x > 32767.0 ? 32767.0 : x;
      const auto s = static_cast<int16_t>(x);
      std::memcpy(out + 2 * i, &s, 2);
    }
  } else {
    for (size_t i = 0; i < values; ++i) {
      const auto s = static_cast<float>(from[i] * gain);
      std::memcpy(out + 4 * i, &s, 4);
    }
  }
  queueRead_ += values;
  // A queue read to its end starts over, which also lets Emit accept a run with another channel
  // count.
  if (queueRead_ == queue_.size()) {
    queue_.clear();
    queueRead_ = 0;
  }
  return frames;
}
