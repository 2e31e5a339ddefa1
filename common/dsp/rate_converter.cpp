#include "common/dsp/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint64_t kMaxTabledPhases = 4096;
constexpr uint64_t kMaxTabledWeights = 1u << 20;
// The eight-lane table repeats each weight for its output's channels, and its rows start on the
// multiples of the lanes' outputs within a period: at most this many floats (4 MB).
constexpr uint64_t kMaxLaneWeights = 1u << 20;
constexpr int kLanes = 8;
constexpr int kMaxLaneBlocks = 4;

int64_t CeilToInt(double value) { return static_cast<int64_t>(std::ceil(value)); }

template <typename Weight, typename Acc, int kChannels>
inline void Accumulate(const Weight* weights, const float* frames, LONG taps, WORD channels, Acc* sums) {
  const int count = kChannels > 0 ? kChannels : channels;
  for (int c = 0; c < count; ++c) sums[c] = 0;
  for (LONG m = 0; m < taps; ++m) {
    const Acc weight = static_cast<Acc>(weights[m]);
    const float* frame = frames + static_cast<size_t>(m) * count;
    for (int c = 0; c < count; ++c) sums[c] += weight * static_cast<Acc>(frame[c]);
  }
}

// Several output frames of the single form at once: each keeps its own sums, added tap by tap in
// the order one output alone adds them (the same roundings), so that the chains of additions of
// the outputs overlap instead of each waiting on its own previous addition.
template <int kOutputs, int kChannels>
inline void AccumulateOutputs(const float* const* weights, const float* const* frames, LONG taps,
                              float (&sums)[kOutputs][kChannels]) {
  float s[kOutputs][kChannels] = {};
  for (LONG m = 0; m < taps; ++m) {
    for (int j = 0; j < kOutputs; ++j) {
      const float weight = weights[j][m];
      const float* frame = frames[j] + static_cast<size_t>(m) * kChannels;
      for (int c = 0; c < kChannels; ++c) s[j][c] += weight * frame[c];
    }
  }
  for (int j = 0; j < kOutputs; ++j) {
    for (int c = 0; c < kChannels; ++c) sums[j][c] = s[j][c];
  }
}

#if defined(__SSE2__)
// Four stereo outputs in two vectors (left and right of outputs 0 and 1, of 2 and 3): each lane
// still adds its taps one by one in order, as above.
inline void AccumulateOutputs(const float* const* weights, const float* const* frames, LONG taps, float (&sums)[4][2]) {
  __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
  const auto pairs = [](const float* a, const float* b) {
    return _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(a))), reinterpret_cast<const __m64*>(b));
  };
  const auto doubled = [](float a, float b) {
    const __m128 ab = _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b));
    return _mm_unpacklo_ps(ab, ab);
  };
  for (LONG m = 0; m < taps; ++m) {
    const size_t at = static_cast<size_t>(m) * 2;
    low = _mm_add_ps(low, _mm_mul_ps(doubled(weights[0][m], weights[1][m]), pairs(frames[0] + at, frames[1] + at)));
    high = _mm_add_ps(high, _mm_mul_ps(doubled(weights[2][m], weights[3][m]), pairs(frames[2] + at, frames[3] + at)));
  }
  _mm_storeu_ps(&sums[0][0], low);
  _mm_storeu_ps(&sums[2][0], high);
}
#endif

#if defined(__x86_64__)
// `kBlocks` vectors of eight lanes, each lane one channel of one output, reading the eight history
// samples from the block's base on at every step. A lane's weights are zero where the step reads
// outside its own window, so it adds its taps in order, as an output alone does, with exact zeros
// before and after (which finite samples and a sum that is never -0 leave unchanged). Fused
// multiply-adds, which round once where the others round twice, stay off.
template <int kBlocks>
__attribute__((target("avx2,no-fma"))) void AccumulateLanes(const float* const* weights, const float* const* frames,
                                                            LONG steps, size_t stride, float* sums) {
  __m256 s[kBlocks];
  for (int b = 0; b < kBlocks; ++b) s[b] = _mm256_setzero_ps();
  for (LONG n = 0; n < steps; ++n) {
    for (int b = 0; b < kBlocks; ++b) {
      const __m256 x = _mm256_loadu_ps(frames[b] + static_cast<size_t>(n) * stride);
      s[b] = _mm256_add_ps(s[b], _mm256_mul_ps(_mm256_loadu_ps(weights[b] + static_cast<size_t>(n) * kLanes), x));
    }
  }
  for (int b = 0; b < kBlocks; ++b) _mm256_storeu_ps(sums + b * kLanes, s[b]);
}

// 16-bit samples of `vectors` x 8 sums as the scalar form writes them: limited to the range (a
// value that is not a number passes), truncated toward zero, the low half of the 32-bit integer.
__attribute__((target("avx2"))) void Encode16Lanes(const float* sums, size_t vectors, BYTE* target) {
  const __m256 low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
  const __m256i half = _mm256_set1_epi32(0xFFFF);
  for (size_t v = 0; v < vectors; ++v) {
    __m256 x = _mm256_loadu_ps(sums + v * kLanes);
    x = _mm256_blendv_ps(x, low, _mm256_cmp_ps(x, low, _CMP_LT_OQ));
    x = _mm256_blendv_ps(x, high, _mm256_cmp_ps(x, high, _CMP_GT_OQ));
    const __m256i whole = _mm256_and_si256(_mm256_cvttps_epi32(x), half);
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + v * kLanes * 2), packed);
  }
}

bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

RateConverter::Precision RateConverter::PreferredPrecision() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("sse2") ? Precision::kSingle : Precision::kExtended;
#else
  return Precision::kSingle;
#endif
}

double RateConverter::Kernel(double u) const {
  const double pi = std::acos(-1.0);
  const double x = pi * u / width_;
  const double threshold = precision_ == Precision::kSingle ? 0.01 : 0.001;
  const double sinc = std::fabs(x) < threshold ? (1.0 - x * x / 6.0) / width_ : std::sin(x) / (pi * u);
  return sinc * (0.5 + 0.5 * std::cos(pi * u / (width_ * taps_)));
}

void RateConverter::ComputeWeights(double frac, int64_t offset, float* single, double* extended) const {
  for (LONG m = 0; m < count_; ++m) {
    const double weight = Kernel(static_cast<double>(offset + m) - frac);
    if (single) single[m] = static_cast<float>(weight);
    if (extended) extended[m] = weight;
  }
}

HRESULT RateConverter::Init() {
  FreeBuffers();
  if (!input_ || !output_ || input_->Channels() == 0 || input_->SamplesPerSec() == 0 ||
      output_->SamplesPerSec() == 0 || taps0_ < 1) {
    return E_INVALIDARG;
  }
  channels_ = input_->Channels();
  const uint64_t fin = input_->SamplesPerSec();
  const uint64_t fout = output_->SamplesPerSec();
  const uint64_t common = std::gcd(fin, fout);
  phases_ = fout / common;
  step_ = fin / common;
  taps_ = fout > 10 * fin ? taps0_ * 2 : taps0_;
  const double s = static_cast<double>(fin) / static_cast<double>(fout);
  width_ = 1.2 * (fout > fin ? 1.0 : s);
  length_ = width_ * 2.0 * taps_;
  count_ = static_cast<LONG>(std::floor(length_));
  tabled_ = phases_ <= kMaxTabledPhases && phases_ * static_cast<uint64_t>(count_) <= kMaxTabledWeights;
  try {
    const uint64_t rows = tabled_ ? phases_ : 1;
    offsets_.assign(rows, 0);
    if (precision_ == Precision::kSingle) {
      weights_.assign(rows * count_, 0.0f);
    } else {
      weightsWide_.assign(rows * count_, 0.0);
    }
    history_.reserve((static_cast<size_t>(count_) + kChunkFrames + 2) * channels_);
    if (tabled_) {
      for (uint64_t ph = 0; ph < phases_; ++ph) {
        const double frac = static_cast<double>(ph) / static_cast<double>(phases_);
        offsets_[ph] = CeilToInt(frac - length_ / 2);
        ComputeWeights(frac, offsets_[ph], weights_.empty() ? nullptr : &weights_[ph * count_],
                       weightsWide_.empty() ? nullptr : &weightsWide_[ph * count_]);
      }
    }
    BuildLanes();
  } catch (const std::bad_alloc&) {
    FreeBuffers();
    return E_OUTOFMEMORY;
  }
  ready_ = true;
  Restart();
  return S_OK;
}

void RateConverter::FreeBuffers() {
  ready_ = false;
  std::vector<int64_t>().swap(offsets_);
  std::vector<float>().swap(weights_);
  std::vector<double>().swap(weightsWide_);
  std::vector<float>().swap(history_);
  lanes_ = 0;
  laneRows_ = 0;
  std::vector<float>().swap(laneWeights_);
  laneSteps_ = 0;
  laneKeep_ = 0;
  std::vector<int64_t>().swap(laneBase_);
  std::vector<int64_t>().swap(laneAdvance_);
}

void RateConverter::BuildLanes() {
#if defined(__x86_64__)
  if (!wideAllowed_ || !HasAvx2() || !tabled_ || precision_ != Precision::kSingle || kLanes % channels_ != 0) return;
  const uint64_t lanes = kLanes / channels_;
  const uint64_t rows = phases_ / std::gcd(phases_, lanes);
  // Output j of a row reads its window from the row's first tap + j - its lead; the spread of the
  // leads (zero when no window starts on the same frame as the one before or skips one) makes the
  // steps beyond the N taps.
  std::vector<int64_t> lead(rows * lanes);
  int64_t spread = 0, keep = 0;
  for (uint64_t r = 0; r < rows; ++r) {
    int64_t most = INT64_MIN, least = INT64_MAX;
    for (uint64_t j = 0; j < lanes; ++j) {
      const int64_t d = static_cast<int64_t>(j) - (FirstTap(r * lanes + j) - FirstTap(r * lanes));
      lead[r * lanes + j] = d;
      most = std::max(most, d);
      least = std::min(least, d);
    }
    spread = std::max(spread, most - least);
    keep = std::max(keep, most);
  }
  // Where the windows spread far apart, the steps would be mostly zeros.
  if (spread > count_) return;
  const uint64_t steps = static_cast<uint64_t>(count_ + spread);
  if (rows * steps * kLanes > kMaxLaneWeights) return;
  laneWeights_.assign(rows * steps * kLanes, 0.0f);
  laneBase_.assign(rows, 0);
  laneAdvance_.assign(rows, 0);
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t k = r * lanes;
    int64_t most = INT64_MIN;
    for (uint64_t j = 0; j < lanes; ++j) most = std::max(most, lead[r * lanes + j]);
    laneBase_[r] = -most;
    for (uint64_t j = 0; j < lanes; ++j) {
      const uint64_t ph = ((k + j) * step_) % phases_;
      // Tap m of output j comes at step m + most - its lead.
      const uint64_t at = static_cast<uint64_t>(most - lead[r * lanes + j]);
      for (WORD c = 0; c < channels_; ++c) {
        const uint64_t lane = j * channels_ + c;
        for (LONG m = 0; m < count_; ++m) {
          laneWeights_[(r * steps + at + static_cast<uint64_t>(m)) * kLanes + lane] = weights_[ph * count_ + m];
        }
      }
    }
    laneAdvance_[r] = FirstTap(k + lanes) - FirstTap(k);
  }
  laneRows_ = rows;
  laneSteps_ = static_cast<LONG>(steps);
  laneKeep_ = keep;
  lanes_ = static_cast<int>(lanes);
#endif
}

void RateConverter::Restart() {
  k_ = 0;
  inputFrames_ = 0;
  flushed_ = false;
  history_.clear();
  lastNonFinite_ = INT64_MIN;
  // The frames before the stream's first frame that the first outputs read (and the lanes' loads):
  // silence.
  historyFirst_ = FirstTap(0) - laneKeep_;
  history_.assign(static_cast<size_t>(-historyFirst_) * channels_, 0.0f);
}

int64_t RateConverter::FirstTap(uint64_t k) const {
  const uint64_t num = k * step_;
  const int64_t whole = static_cast<int64_t>(num / phases_);
  const uint64_t ph = num % phases_;
  if (tabled_) return whole + offsets_[ph];
  return whole + CeilToInt(static_cast<double>(ph) / static_cast<double>(phases_) - length_ / 2);
}

void RateConverter::Append(const BYTE* input, DWORD frames) {
  const size_t samples = static_cast<size_t>(frames) * channels_;
  const size_t at = history_.size();
  history_.resize(at + samples);
  float* target = history_.data() + at;
  switch (inputBytes_) {
    case 2: {
      for (size_t i = 0; i < samples; ++i) {
        int16_t value;
        std::memcpy(&value, input + 2 * i, 2);
        target[i] = static_cast<float>(value);
      }
      break;
    }
    default:
      for (size_t i = 0; i < samples; ++i) target[i] = sample_forms::DecodeFloat(input + i * inputBytes_, inputBytes_);
      break;
  }
  if (inputBytes_ >= 4 && lanes_ > 0) {
    // Float samples may be infinite or not a number, which a zero weight does not leave unchanged:
    // the lanes keep to loads after the last of them.
    bool any = false;
    for (size_t i = 0; i < samples; ++i) any |= !std::isfinite(target[i]);
    if (any) {
      size_t last = samples;
      while (std::isfinite(target[--last])) {
      }
      lastNonFinite_ = historyFirst_ + static_cast<int64_t>((at + last) / channels_);
    }
  }
  inputFrames_ += frames;
}

void RateConverter::AppendSilence(DWORD frames) { history_.resize(history_.size() + static_cast<size_t>(frames) * channels_, 0.0f); }

void RateConverter::DropBefore(int64_t frame) {
  if (frame <= historyFirst_) return;
  const size_t drop = std::min(static_cast<size_t>(frame - historyFirst_) * channels_, history_.size());
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
  historyFirst_ += static_cast<int64_t>(drop / channels_);
}

DWORD RateConverter::Produce(BYTE* output, DWORD capacity, uint64_t limit) {
  const int64_t heldEnd = historyFirst_ + static_cast<int64_t>(history_.size() / channels_);
  const size_t frameBytes = static_cast<size_t>(channels_) * outputBytes_;
  DWORD produced = 0;
  float sumsSingle[64];
  long double sumsWide[64];
  std::vector<float> sumsHeapSingle;
  std::vector<long double> sumsHeapWide;
  float* single = sumsSingle;
  long double* wide = sumsWide;
  if (channels_ > 64) {
    sumsHeapSingle.resize(channels_);
    sumsHeapWide.resize(channels_);
    single = sumsHeapSingle.data();
    wide = sumsHeapWide.data();
  }
  while (produced < capacity && k_ < limit) {
    BYTE* const at = output + static_cast<size_t>(produced) * frameBytes;
    if (lanes_ > 0) {
      // Runs of lanes from a multiple of the lanes; up to it four at a time where that lands on
      // it, else one by one.
      const uint64_t into = k_ % static_cast<uint64_t>(lanes_);
      int blocks = 0;
      if (into == 0) {
        for (const int b : {kMaxLaneBlocks, 1}) {
          if (ProduceLanes(at, capacity - produced, limit, heldEnd, b)) {
            blocks = b;
            break;
          }
        }
      }
      if (blocks > 0) {
        k_ += static_cast<uint64_t>(blocks) * lanes_;
        produced += static_cast<DWORD>(blocks * lanes_);
        continue;
      }
      if (into != 0 && into + kGroupOutputs <= static_cast<uint64_t>(lanes_) && (channels_ == 1 || channels_ == 2) &&
          ProduceGroup(at, capacity - produced, limit, heldEnd)) {
        k_ += kGroupOutputs;
        produced += kGroupOutputs;
        continue;
      }
    } else if (tabled_ && precision_ == Precision::kSingle && (channels_ == 1 || channels_ == 2) &&
               ProduceGroup(at, capacity - produced, limit, heldEnd)) {
      k_ += kGroupOutputs;
      produced += kGroupOutputs;
      continue;
    }
    const uint64_t num = k_ * step_;
    const int64_t whole = static_cast<int64_t>(num / phases_);
    const uint64_t ph = num % phases_;
    const uint64_t row = tabled_ ? ph : 0;
    int64_t first;
    if (tabled_) {
      first = whole + offsets_[ph];
    } else {
      const double frac = static_cast<double>(ph) / static_cast<double>(phases_);
      offsets_[0] = CeilToInt(frac - length_ / 2);
      first = whole + offsets_[0];
    }
    if (first + count_ > heldEnd) break;
    if (!tabled_) {
      ComputeWeights(static_cast<double>(ph) / static_cast<double>(phases_), offsets_[0],
                     weights_.empty() ? nullptr : weights_.data(), weightsWide_.empty() ? nullptr : weightsWide_.data());
    }
    const float* frames = history_.data() + static_cast<size_t>(first - historyFirst_) * channels_;
    BYTE* target = output + static_cast<size_t>(produced) * frameBytes;
    if (precision_ == Precision::kSingle) {
      const float* weights = &weights_[row * count_];
      if (channels_ == 2) {
        Accumulate<float, float, 2>(weights, frames, count_, channels_, single);
      } else if (channels_ == 1) {
        Accumulate<float, float, 1>(weights, frames, count_, channels_, single);
      } else {
        Accumulate<float, float, 0>(weights, frames, count_, channels_, single);
      }
      for (WORD c = 0; c < channels_; ++c) sample_forms::EncodeFloat(target + c * outputBytes_, outputBytes_, single[c]);
    } else {
      Accumulate<double, long double, 0>(&weightsWide_[row * count_], frames, count_, channels_, wide);
      for (WORD c = 0; c < channels_; ++c) {
        // The extended sum is kept as a 64-bit float per output sample.
        const double value = static_cast<double>(wide[c]);
        sample_forms::EncodeDouble(target + c * outputBytes_, outputBytes_ == 4 ? 4 : outputBytes_, value);
      }
    }
    ++k_;
    ++produced;
  }
  // The lanes' loads start up to laneKeep_ frames before an output's window.
  DropBefore(FirstTap(k_) - laneKeep_);
  return produced;
}

bool RateConverter::ProduceGroup(BYTE* target, DWORD capacity, uint64_t limit, int64_t heldEnd) {
  if (capacity < kGroupOutputs || limit - k_ < kGroupOutputs) return false;
  const float* weights[kGroupOutputs];
  const float* frames[kGroupOutputs];
  // Output k's input time k x step / phases as a whole part and a phase, the next ones stepped
  // from it rather than divided again.
  const uint64_t num = k_ * step_;
  uint64_t whole = num / phases_, ph = num % phases_;
  const uint64_t stepWhole = step_ / phases_, stepPhase = step_ % phases_;
  for (int j = 0; j < kGroupOutputs; ++j) {
    if (j > 0) {
      whole += stepWhole;
      ph += stepPhase;
      if (ph >= phases_) {
        ph -= phases_;
        ++whole;
      }
    }
    const int64_t first = static_cast<int64_t>(whole) + offsets_[ph];
    if (first + count_ > heldEnd) return false;
    weights[j] = &weights_[ph * count_];
    frames[j] = history_.data() + static_cast<size_t>(first - historyFirst_) * channels_;
  }
  const size_t frameBytes = static_cast<size_t>(channels_) * outputBytes_;
  const auto encode = [&](const auto& sums) {
    // Float frames are the sums as they lie.
    if (outputBytes_ == 4) {
      std::memcpy(target, sums, sizeof sums);
      return;
    }
    for (int j = 0; j < kGroupOutputs; ++j) {
      for (WORD c = 0; c < channels_; ++c) {
        sample_forms::EncodeFloat(target + j * frameBytes + c * outputBytes_, outputBytes_, sums[j][c]);
      }
    }
  };
  if (channels_ == 2) {
    float sums[kGroupOutputs][2];
    AccumulateOutputs(weights, frames, count_, sums);
    encode(sums);
  } else {
    float sums[kGroupOutputs][1];
    AccumulateOutputs(weights, frames, count_, sums);
    encode(sums);
  }
  return true;
}

bool RateConverter::ProduceLanes(BYTE* target, DWORD capacity, uint64_t limit, int64_t heldEnd, int blocks) {
#if defined(__x86_64__)
  const uint64_t outputs = static_cast<uint64_t>(blocks) * lanes_;
  if (capacity < outputs || limit - k_ < outputs) return false;
  const float* weights[kMaxLaneBlocks];
  const float* frames[kMaxLaneBlocks];
  uint64_t row = (k_ / static_cast<uint64_t>(lanes_)) % laneRows_;
  int64_t first = FirstTap(k_);
  for (int b = 0; b < blocks; ++b) {
    // The loads read the lanes' frames from the base at every step, all held and finite.
    const int64_t base = first + laneBase_[row];
    if (base < historyFirst_ || base <= lastNonFinite_ || base + laneSteps_ + lanes_ - 1 > heldEnd) return false;
    weights[b] = &laneWeights_[row * static_cast<uint64_t>(laneSteps_) * kLanes];
    frames[b] = history_.data() + static_cast<size_t>(base - historyFirst_) * channels_;
    first += laneAdvance_[row];
    row = row + 1 == laneRows_ ? 0 : row + 1;
  }
  float sums[kMaxLaneBlocks * kLanes];
  if (blocks == kMaxLaneBlocks) {
    AccumulateLanes<kMaxLaneBlocks>(weights, frames, laneSteps_, channels_, sums);
  } else {
    AccumulateLanes<1>(weights, frames, laneSteps_, channels_, sums);
  }
  // The lanes lie in the order of the interleaved output samples.
  const size_t samples = static_cast<size_t>(blocks) * kLanes;
  if (outputBytes_ == 4) {
    std::memcpy(target, sums, samples * sizeof(float));
  } else if (outputBytes_ == 2) {
    Encode16Lanes(sums, static_cast<size_t>(blocks), target);
  } else {
    for (size_t i = 0; i < samples; ++i) sample_forms::EncodeFloat(target + i * outputBytes_, outputBytes_, sums[i]);
  }
  return true;
#else
  (void)target, (void)capacity, (void)limit, (void)heldEnd, (void)blocks;
  return false;
#endif
}

HRESULT RateConverter::Process(const void* input, DWORD frames, void* output, DWORD capacity, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (!ready_) return E_FAIL;
  if (flushed_) Restart();
  const BYTE* at = static_cast<const BYTE*>(input);
  BYTE* out = static_cast<BYTE*>(output);
  const size_t inFrameBytes = static_cast<size_t>(channels_) * inputBytes_;
  const size_t outFrameBytes = static_cast<size_t>(channels_) * outputBytes_;
  DWORD total = 0;
  try {
    // No input: the outputs already due whose windows are held.
    if (frames == 0) total = Produce(out, capacity, UINT64_MAX);
    while (frames > 0) {
      const DWORD chunk = std::min(frames, kChunkFrames);
      Append(at, chunk);
      total += Produce(out + static_cast<size_t>(total) * outFrameBytes, capacity - total, UINT64_MAX);
      at += chunk * inFrameBytes;
      frames -= chunk;
    }
  } catch (const std::bad_alloc&) {
    *produced = total;
    return E_OUTOFMEMORY;
  }
  *produced = total;
  return S_OK;
}

HRESULT RateConverter::Flush(void* output, DWORD capacity, DWORD* produced) {
  if (!produced) return E_POINTER;
  *produced = 0;
  if (!ready_) return E_FAIL;
  if (flushed_) return S_OK;
  const uint64_t due = (inputFrames_ * phases_ + step_ - 1) / step_;
  try {
    if (k_ < due) {
      const int64_t needed = FirstTap(due - 1) + count_;
      const int64_t heldEnd = historyFirst_ + static_cast<int64_t>(history_.size() / channels_);
      if (needed > heldEnd) AppendSilence(static_cast<DWORD>(needed - heldEnd));
      *produced = Produce(static_cast<BYTE*>(output), capacity, due);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (k_ >= due) flushed_ = true;
  return S_OK;
}

DWORD RateConverter::MaxOutputFrames(DWORD frames) const {
  return static_cast<DWORD>((static_cast<uint64_t>(frames) * phases_ + step_ - 1) / step_ + 2);
}

DWORD RateConverter::MaxFlushFrames() const {
  return static_cast<DWORD>((static_cast<uint64_t>(count_ + 2) * phases_ + step_ - 1) / step_ + 2);
}
