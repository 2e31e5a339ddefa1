#include "effects/spectral/noise_profile_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cfloat>
#include <immintrin.h>

namespace {

constexpr float kBandEdges[kBandCount] = {0,    100,  200,  300,  400,  510,  630,  770,   920,
                                          1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150,  3700,
                                          4400, 5300, 6400, 7700, 9500, 12000, 15500};
constexpr double kLn2 = 0.69314718055994530942;

// frexp: the mantissa of x in [0.5, 1), its exponent added to `exponent`; inline for the normal
// numbers a band's product stays among.
inline double SplitExponent(double x, int& exponent) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) {
    int e = 0;
    x = std::frexp(x, &e);
    exponent += e;
    return x;
  }
  exponent += biased - 1022;
  bits = (bits & ~(uint64_t{0x7ff} << 52)) | (uint64_t{1022} << 52);
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace

NoiseProfileTable::~NoiseProfileTable() { Settle(); }

void NoiseProfileTable::SetWorkers(LearningWorkers* workers) {
  Settle();
  workers_ = workers;
  // The entries' buffers are not kept past learning, nor the loop they were taken from unless the
  // ring still owes its samples: it is filled when next used, which after learning it seldom is,
  // and its pages are written only then.
  if (!workers_) {
    spare_ = std::make_shared<SpareBuffers>();
    if (!ringOwed_) loop_ = Loop();
  }
}

void NoiseProfileTable::Clear() {
  Settle();
  keys_.clear();
  spectra_.clear();
  matchSpectra_.clear();
}

int NoiseProfileTable::Learn(const float* samples, int count, size_t maxEntries) {
  const int n = reader_.FrameLength();
  if (n <= 0 || framesPerEntry_ < 1) return 0;
  FillOwedRing();
  loop_ = Loop();
  SampleRing& ring = reader_.Ring();
  int taken = 0;
  while (taken < count && keys_.size() < maxEntries) {
    // As many samples as bring the ring to the next entry, one at a time in effect.
    const int needed = std::max(1, framesPerEntry_ * n - ring.Count());
    const int run = std::min(needed, count - taken);
    ring.Push(samples + taken, run);
    pushed_ += run;
    taken += run;
    reader_.SetFramesReady(ring.Count() / n);
    if (reader_.FramesReady() >= framesPerEntry_) AppendEntry();
  }
  return taken;
}

int NoiseProfileTable::LearnLoop(const Loop& loop, size_t& position, int count) {
  const int n = reader_.FrameLength();
  if (n <= 0 || framesPerEntry_ < 1 || !loop.unrolled || loop.length == 0 || loop.unrolled->size() < loop.length)
    return 0;
  // The loop goes on where the last call left it, or begins here.
  SampleRing& ring = reader_.Ring();
  const bool same = loop_.unrolled == loop.unrolled && loop_.length == loop.length &&
                    (loopPhase_ + static_cast<uint64_t>(pushed_ - loopStart_)) % loop.length == position &&
                    ring.ReadPosition() == loopRead_ && ring.WritePosition() == loopWrite_ &&
                    ring.Capacity() == loopCapacity_;
  if (!same) {
    FillOwedRing();
    loop_ = loop;
    loopPhase_ = position;
    loopStart_ = pushed_;
  }
  const float* samples = loop.unrolled->data();
  int taken = 0;
  size_t at = 0;
  while (taken < count) {
    const int needed = std::max(1, framesPerEntry_ * n - ring.Count());
    const int run = static_cast<int>(std::min<size_t>(std::min(needed, count - taken), loop.length - position));
    // Samples of an entry the workers take from the loop are not read from the ring: only its slots
    // move on; what the ring holds afterwards is written once, when it is next read.
    int before = 0;
    if (NextEntryHeld(std::max(ring.Count(), framesPerEntry_ * n), at, before)) {
      ring.Skip(run);
      ringOwed_ = true;
    } else {
      FillOwedRing();
      ring.Push(samples + position, run);
    }
    pushed_ += run;
    taken += run;
    position = (position + static_cast<size_t>(run)) % loop.length;
    reader_.SetFramesReady(ring.Count() / n);
    if (reader_.FramesReady() >= framesPerEntry_) AppendEntry();
  }
  loopRead_ = ring.ReadPosition();
  loopWrite_ = ring.WritePosition();
  loopCapacity_ = ring.Capacity();
  return taken;
}

void NoiseProfileTable::FillOwedRing() {
  if (!ringOwed_) return;
  ringOwed_ = false;
  // Every other use of the ring comes here first, so only the loop's skips have moved it since.
  SampleRing& ring = reader_.Ring();
  if (!loop_.unrolled) return;
  // The samples from the next entry's first frame on, as the pushes would have left them; those
  // pushed before the loop began are there already.
  int first = reader_.OffsetA() - reader_.OffsetB();
  int64_t from = pushed_ - ring.Count() + first;
  if (from < loopStart_) {
    first += static_cast<int>(loopStart_ - from);
    from = loopStart_;
  }
  const int live = ring.Count() - first;
  if (live <= 0) return;
  const float* samples = loop_.unrolled->data();
  float* block = ring.GetBlock(first, live);
  size_t phase = (loopPhase_ + static_cast<uint64_t>(from - loopStart_)) % loop_.length;
  for (int done = 0; done < live;) {
    const int part = static_cast<int>(std::min<size_t>(static_cast<size_t>(live - done), loop_.length - phase));
    std::memcpy(block + done, samples + phase, sizeof(float) * static_cast<size_t>(part));
    done += part;
    phase = (phase + static_cast<size_t>(part)) % loop_.length;
  }
  ring.PutBackBlock();
}

void NoiseProfileTable::AppendEntry() {
  const int n = reader_.FrameLength();
  const int bins = n / 2 + 1;
  const int frames = framesPerEntry_;
  auto key = std::make_shared<std::vector<float>>(kBandCount, 0.0f);
  // A worker sizes its entry's spectrum itself: the caller only hands entries out.
  auto spectrum = std::make_shared<std::vector<float>>();
  keys_.push_back(key);
  spectra_.push_back(spectrum);
  // The frames of the entry lie in the ring one hop apart, from where the reader reads the first.
  const int hop = n - reader_.OffsetB();
  const int span = (frames - 1) * hop + n;
  SampleRing& ring = reader_.Ring();
  if (WorkersTakeEntries()) {
    const int first = reader_.OffsetA() - reader_.OffsetB();
    size_t heldAt = 0;
    int before = 0;
    std::shared_ptr<const std::vector<float>> held =
        NextEntryHeld(ring.Count(), heldAt, before) ? loop_.unrolled : nullptr;
    // Frames read from a copy: all of them, or those that begin before the loop's samples.
    int headFrames = frames;
    std::vector<float> samples;
    if (!held) {
      samples = spare_->Take(ring.GetBlock(first, span), static_cast<size_t>(span));
    } else if (before > 0) {
      headFrames = std::min(frames, (before - 1) / hop + 1);
      const int headSpan = (headFrames - 1) * hop + n;
      samples = spare_->Take(ring.GetBlock(first, before), static_cast<size_t>(before));
      const float* loopSamples = held->data() + heldAt;
      samples.insert(samples.end(), loopSamples, loopSamples + (headSpan - before));
      if (headFrames < frames) heldAt += static_cast<size_t>(headFrames * hop - before);
    } else {
      headFrames = 0;
    }
    for (int f = 0; f < frames; ++f) reader_.Advance();
    const bool windowed = windowIndex_ >= 1 && windowIndex_ <= 4 && reader_.Bank().Length() == n;
    auto window = windowed ? WindowBank::Shared(windowIndex_ - 1, n) : nullptr;
    // Enough entries ahead to keep every worker busy, not so many that their frames crowd memory.
    WaitForEntries(static_cast<int>(2 * workers_->Threads()));
    pending_->Add();
    workers_->Post([samples = std::move(samples), held = std::move(held), heldAt, headFrames, window = std::move(window),
                    key, spectrum, n, hop, frames, rate = sampleRate_, pending = pending_, spare = spare_]() mutable {
      const float* rest = held ? held->data() + heldAt : nullptr;
      spectrum->assign(static_cast<size_t>(n / 2 + 1), 0.0f);
      AnalyseEntry(samples.data(), headFrames, rest, window ? window->data() : nullptr, n, hop, frames, rate, *key,
                   *spectrum);
      AverageEntry(frames, *key, *spectrum);
      if (!samples.empty()) spare->Give(std::move(samples));
      pending->Finish();
    });
    return;
  }
  spectrum->assign(static_cast<size_t>(bins), 0.0f);
  for (int f = 0; f < frames; ++f) {
    reader_.ReadFrame(0, frame_, windowIndex_);
    AddFrame(analyzer_, frame_.data(), n, sampleRate_, *key, *spectrum);
    reader_.Advance();
  }
  AverageEntry(frames, *key, *spectrum);
}

void NoiseProfileTable::WaitForEntries(int most) {
  while (!pending_->AtMost(most)) {
    if (!workers_ || !workers_->RunQueued()) {
      pending_->Wait(most);
      return;
    }
  }
}

bool NoiseProfileTable::WorkersTakeEntries() const {
  const int n = reader_.FrameLength();
  const int hop = n - reader_.OffsetB();
  return workers_ && workers_->Threads() > 0 && hop > 0 && EntrySpan() <= reader_.Ring().Capacity() &&
         analyzer_.FrameLength() == n && analyzer_.WritePosition() == 0;
}

bool NoiseProfileTable::NextEntryHeld(int countAtEntry, size_t& at, int& before) const {
  if (!loop_.unrolled || !WorkersTakeEntries()) return false;
  const SampleRing& ring = reader_.Ring();
  // The first frame's place in the stream of pushed samples, and how far back from the newest it
  // lies when the entry is taken: frames from the loop are read from it where they lie. Samples
  // pushed before the loop began are in the ring, which the loop's skips leave alone.
  const int64_t from = pushed_ - ring.Count() + reader_.OffsetA() - reader_.OffsetB();
  const int64_t back = countAtEntry - (reader_.OffsetA() - reader_.OffsetB());
  if (back > ring.Capacity()) return false;
  const int64_t ahead = std::max<int64_t>(loopStart_ - from, 0);
  if (ahead >= EntrySpan()) return false;
  before = static_cast<int>(ahead);
  at = (loopPhase_ + static_cast<uint64_t>(from + ahead - loopStart_)) % loop_.length;
  return at + static_cast<size_t>(EntrySpan() - before) <= loop_.unrolled->size();
}

void NoiseProfileTable::AddFrame(PowerSpectrumAnalyzer& analyzer, const float* frame, int n, int rate,
                                 std::vector<float>& key, std::vector<float>& spectrum) {
  const int bins = n / 2 + 1;
  float frameKey[kBandCount];
  analyzer.PushSamples(frame, n, 1);
  const float* power = analyzer.Power().data();
  BandKey(rate, power, bins, frameKey);
  for (int b = 0; b < kBandCount; ++b) key[static_cast<size_t>(b)] += frameKey[b];
  for (int k = 0; k < bins; ++k) spectrum[static_cast<size_t>(k)] += power[k];
}

void NoiseProfileTable::AverageEntry(int frames, std::vector<float>& key, std::vector<float>& spectrum) {
  const double scale = 1.0 / frames;
  for (auto& v : key) v = static_cast<float>(v * scale);
  for (auto& v : spectrum) v = static_cast<float>(v * scale);
}

void NoiseProfileTable::ComputeBandKey(const float* power, int bins, float* key) const {
  BandKey(sampleRate_, power, bins, key);
}

bool NoiseProfileTable::BandBins(int sampleRate, int bins, int band, int& first, int& end) {
  const float rate = static_cast<float>(sampleRate);
  const float perHz = rate > 0 ? 2.0f * static_cast<float>(bins - 1) / rate : 0.0f;
  const float last = static_cast<float>(bins - 1);
  const float upper = band + 1 < kBandCount ? kBandEdges[band + 1] : static_cast<float>(sampleRate / 2);
  float lo = kBandEdges[band] * perHz;
  float hi = upper * perHz;
  if (!(lo > 0)) lo = 0;
  if (!(hi < last)) hi = last;
  first = static_cast<int>(lo);
  end = static_cast<int>(hi);
  return end - first + 1 >= 1 && rate > 0;
}

namespace {

// The key of a band of c bins from the product of its powers (its binary exponent moved out into
// `exponent`) and their sum.
inline float Flatness(double product, int exponent, double sum, int c) {
  if (!(sum > 0)) return kFlatnessFloor;
  const double logSum = std::log(product) + exponent * kLn2;
  const double flatness = 10.0 / std::log(10.0) * (logSum / c - std::log(sum / c));
  const float value = static_cast<float>(flatness);
  return value < kFlatnessFloor || !(value == value) ? kFlatnessFloor : value;
}

// The key of bins first .. end of one power spectrum.
float BandFlatness(const float* power, int first, int end) {
  // The geometric mean from the log of the product, taken once per band: the product's binary
  // exponent is moved out every four factors, as the plain product leaves the double range for
  // wide, loud or quiet bands (four floats stay within it).
  double product = 1, sum = 0;
  int exponent = 0;
  for (int k = first; k <= end; ++k) {
    const double p = power[k];
    if (!(p > 0)) return kFlatnessFloor;
    product *= p;
    sum += p;
    if (((k - first) & 3) == 3) product = SplitExponent(product, exponent);
  }
  return Flatness(product, exponent, sum, end - first + 1);
}

}  // namespace

void NoiseProfileTable::BandKey(int sampleRate, const float* power, int bins, float* key) {
  for (int b = 0; b < kBandCount; ++b) {
    int first = 0, end = 0;
    key[b] = BandBins(sampleRate, bins, b, first, end) ? BandFlatness(power, first, end) : kFlatnessFloor;
  }
}

namespace {

// The bins first .. end of each band; `has` false for a band with none.
struct BandRanges {
  int first[kBandCount];
  int end[kBandCount];
  bool has[kBandCount];
};

// Four spectra's values of bin k side by side (lane l from plane l), for the bins first .. end of a
// band: whole blocks of four bins are read as rows and turned into columns, the rest bin by bin.
// `step` takes each bin's four values in order; `split` follows every fourth bin from `first`.
template <typename Step, typename Split>
inline __attribute__((always_inline)) void ForBandBins(const float* const planes[4], int first, int end, Step&& step,
                                                       Split&& split) {
  int k = first;
  for (; k + 3 <= end; k += 4) {
    __m128 r0 = _mm_loadu_ps(planes[0] + k), r1 = _mm_loadu_ps(planes[1] + k);
    __m128 r2 = _mm_loadu_ps(planes[2] + k), r3 = _mm_loadu_ps(planes[3] + k);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    step(r0);
    step(r1);
    step(r2);
    step(r3);
    split();
  }
  for (; k <= end; ++k) step(_mm_setr_ps(planes[0][k], planes[1][k], planes[2][k], planes[3][k]));
}

// The key of each of `lanes` lanes from the lanes' products (binary exponents moved out), sums and
// flags of a band of bins first .. end; a flagged lane is done again by the scalar.
inline void LaneKeys(const double product[4], const int64_t exponent[4], const double sum[4], const double bad[4],
                     const float* const planes[4], int lanes, int first, int end, int band, float (*keys)[kBandCount]) {
  for (int l = 0; l < lanes; ++l) {
    int64_t flag;
    std::memcpy(&flag, &bad[l], sizeof flag);
    keys[l][band] = flag ? BandFlatness(planes[l], first, end)
                         : Flatness(product[l], static_cast<int>(exponent[l]), sum[l], end - first + 1);
  }
}

// Lanes 0, 1 in `a`, 2, 3 in `c`: each the scalar's products and sums in the scalar's order, the
// exponents moved out after the same factors. A lane whose power is not positive or whose product
// leaves the normal range (where the scalar takes frexp) is flagged.
void BandKeys4Sse2(const BandRanges& bands, const float* const planes[4], int lanes, float (*keys)[kBandCount]) {
  const __m128d zero = _mm_setzero_pd();
  const __m128d smallest = _mm_set1_pd(DBL_MIN), largest = _mm_set1_pd(DBL_MAX);
  const __m128i exponentMask = _mm_set1_epi64x(0x7ff), fieldMask = _mm_set1_epi64x(int64_t{0x7ff} << 52);
  const __m128i half = _mm_set1_epi64x(int64_t{1022} << 52), bias = _mm_set1_epi64x(1022);
  for (int b = 0; b < kBandCount; ++b) {
    const int first = bands.first[b], end = bands.end[b];
    if (!bands.has[b]) {
      for (int l = 0; l < lanes; ++l) keys[l][b] = kFlatnessFloor;
      continue;
    }
    __m128d productA = _mm_set1_pd(1.0), productC = productA, sumA = zero, sumC = zero, badA = zero, badC = zero;
    __m128i exponentA = _mm_setzero_si128(), exponentC = exponentA;
    const auto split1 = [&](__m128d& product, __m128i& exponent, __m128d& bad) {
      bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpnge_pd(product, smallest), _mm_cmpnle_pd(product, largest)));
      const __m128i bits = _mm_castpd_si128(product);
      exponent = _mm_add_epi64(exponent, _mm_sub_epi64(_mm_and_si128(_mm_srli_epi64(bits, 52), exponentMask), bias));
      product = _mm_castsi128_pd(_mm_or_si128(_mm_andnot_si128(fieldMask, bits), half));
    };
    ForBandBins(
        planes, first, end,
        [&](__m128 p) {
          const __m128d pA = _mm_cvtps_pd(p), pC = _mm_cvtps_pd(_mm_movehl_ps(p, p));
          badA = _mm_or_pd(badA, _mm_cmpngt_pd(pA, zero));
          badC = _mm_or_pd(badC, _mm_cmpngt_pd(pC, zero));
          productA = _mm_mul_pd(productA, pA);
          productC = _mm_mul_pd(productC, pC);
          sumA = _mm_add_pd(sumA, pA);
          sumC = _mm_add_pd(sumC, pC);
        },
        [&] {
          split1(productA, exponentA, badA);
          split1(productC, exponentC, badC);
        });
    alignas(16) double product[4], sum[4], bad[4];
    alignas(16) int64_t exponent[4];
    _mm_store_pd(product, productA);
    _mm_store_pd(product + 2, productC);
    _mm_store_pd(sum, sumA);
    _mm_store_pd(sum + 2, sumC);
    _mm_store_pd(bad, badA);
    _mm_store_pd(bad + 2, badC);
    _mm_store_si128(reinterpret_cast<__m128i*>(exponent), exponentA);
    _mm_store_si128(reinterpret_cast<__m128i*>(exponent + 2), exponentC);
    LaneKeys(product, exponent, sum, bad, planes, lanes, first, end, b, keys);
  }
}

// The same with the four lanes in one register.
__attribute__((target("avx2"))) void BandKeys4Avx2(const BandRanges& bands, const float* const planes[4], int lanes,
                                                    float (*keys)[kBandCount]) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d smallest = _mm256_set1_pd(DBL_MIN), largest = _mm256_set1_pd(DBL_MAX);
  const __m256i exponentMask = _mm256_set1_epi64x(0x7ff), fieldMask = _mm256_set1_epi64x(int64_t{0x7ff} << 52);
  const __m256i half = _mm256_set1_epi64x(int64_t{1022} << 52), bias = _mm256_set1_epi64x(1022);
  for (int b = 0; b < kBandCount; ++b) {
    const int first = bands.first[b], end = bands.end[b];
    if (!bands.has[b]) {
      for (int l = 0; l < lanes; ++l) keys[l][b] = kFlatnessFloor;
      continue;
    }
    __m256d product = _mm256_set1_pd(1.0), sum = zero, bad = zero;
    __m256i exponent = _mm256_setzero_si256();
    ForBandBins(
        planes, first, end,
        [&](__m128 p) __attribute__((target("avx2"))) {
          const __m256d value = _mm256_cvtps_pd(p);
          bad = _mm256_or_pd(bad, _mm256_cmp_pd(value, zero, _CMP_NGT_UQ));
          product = _mm256_mul_pd(product, value);
          sum = _mm256_add_pd(sum, value);
        },
        [&]() __attribute__((target("avx2"))) {
          bad = _mm256_or_pd(bad, _mm256_or_pd(_mm256_cmp_pd(product, smallest, _CMP_NGE_UQ),
                                               _mm256_cmp_pd(product, largest, _CMP_NLE_UQ)));
          const __m256i bits = _mm256_castpd_si256(product);
          exponent = _mm256_add_epi64(
              exponent, _mm256_sub_epi64(_mm256_and_si256(_mm256_srli_epi64(bits, 52), exponentMask), bias));
          product = _mm256_castsi256_pd(_mm256_or_si256(_mm256_andnot_si256(fieldMask, bits), half));
        });
    alignas(32) double products[4], sums[4], flags[4];
    alignas(32) int64_t exponents[4];
    _mm256_store_pd(products, product);
    _mm256_store_pd(sums, sum);
    _mm256_store_pd(flags, bad);
    _mm256_store_si256(reinterpret_cast<__m256i*>(exponents), exponent);
    LaneKeys(products, exponents, sums, flags, planes, lanes, first, end, b, keys);
  }
}

bool HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// A frame's power spectrum from its interleaved bins into `power`, and added into `sums`.
inline __attribute__((always_inline)) void PowersBody(const float* __restrict bin, int bins, float* __restrict power,
                                                      float* __restrict sums) {
  for (int k = 0; k < bins; ++k) {
    const float re = bin[2 * k], im = bin[2 * k + 1];
    const float value = re * re + im * im;
    power[k] = value;
    sums[k] += value;
  }
}
// Eight bins at a time: in-lane shuffles split the real and imaginary parts, which leaves the
// powers' pairs crossed over the register's halves; one permute puts them back in order. The same
// products and sums as the scalar body.
__attribute__((target("avx2"))) void PowersAvx2(const float* bin, int bins, float* power, float* sums) {
  int k = 0;
  for (; k + 8 <= bins; k += 8) {
    const __m256 a = _mm256_loadu_ps(bin + 2 * k), b = _mm256_loadu_ps(bin + 2 * k + 8);
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 crossed = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
    const __m256 value =
        _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(crossed), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_ps(power + k, value);
    _mm256_storeu_ps(sums + k, _mm256_add_ps(_mm256_loadu_ps(sums + k), value));
  }
  PowersBody(bin + 2 * k, bins - k, power + k, sums + k);
}
void PowersSse2(const float* bin, int bins, float* power, float* sums) { PowersBody(bin, bins, power, sums); }

// A frame of n samples times the window, into the transform's input.
inline __attribute__((always_inline)) void WindowBody(const float* __restrict at, const float* __restrict window, int n,
                                                      float* __restrict x) {
  for (int i = 0; i < n; ++i) x[i] = at[i] * window[i];
}
// The same products; each cache line of the frame is asked for a page ahead, as the processor's
// own prefetch stops at page boundaries and a frame's new samples come from the shared cache.
__attribute__((target("avx2"))) void WindowAvx2(const float* at, const float* window, int n, float* x) {
  constexpr int kAhead = 4096 / sizeof(float);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(at + i + kAhead), _MM_HINT_T0);
    _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(at + i), _mm256_loadu_ps(window + i)));
    _mm256_storeu_ps(x + i + 8, _mm256_mul_ps(_mm256_loadu_ps(at + i + 8), _mm256_loadu_ps(window + i + 8)));
  }
  WindowBody(at + i, window + i, n - i, x + i);
}
void WindowSse2(const float* at, const float* window, int n, float* x) { WindowBody(at, window, n, x); }

}  // namespace

void NoiseProfileTable::BandKeys4(int sampleRate, const float* const planes[4], int lanes, int bins,
                                  float (*keys)[kBandCount]) {
  BandRanges bands;
  for (int b = 0; b < kBandCount; ++b) bands.has[b] = BandBins(sampleRate, bins, b, bands.first[b], bands.end[b]);
  if (HasAvx2()) {
    BandKeys4Avx2(bands, planes, lanes, keys);
  } else {
    BandKeys4Sse2(bands, planes, lanes, keys);
  }
}

void NoiseProfileTable::AnalyseEntry(const float* head, int headFrames, const float* rest, const float* window, int n,
                                     int hop, int frames, int rate, std::vector<float>& key,
                                     std::vector<float>& spectrum) {
  // Per thread: the transform and the power spectra of four frames, one after another.
  thread_local RealFft<float> fft;
  thread_local std::vector<float> powers;
  const int bins = n / 2 + 1;
  if (fft.Size() != static_cast<size_t>(n) && !fft.Init(static_cast<size_t>(n))) return;
  const size_t stride = (static_cast<size_t>(bins) + 15) & ~size_t{15};
  powers.resize(4 * stride);
  const float* const planes[4] = {powers.data(), powers.data() + stride, powers.data() + 2 * stride,
                                  powers.data() + 3 * stride};
  float* sums = spectrum.data();
  const bool avx2 = HasAvx2();
  for (int f = 0; f < frames; f += 4) {
    const int lanes = std::min(4, frames - f);
    // Lanes past the entry's last frame keep what they held; their keys are not taken.
    for (int l = 0; l < lanes; ++l) {
      const int frame = f + l;
      const float* at = frame < headFrames ? head + static_cast<size_t>(frame) * hop
                                           : rest + static_cast<size_t>(frame - headFrames) * hop;
      float* x = fft.Input();
      if (!window) {
        std::copy(at, at + n, x);
      } else if (avx2) {
        WindowAvx2(at, window, n, x);
      } else {
        WindowSse2(at, window, n, x);
      }
      const float* bin = fft.ForwardInput();
      // Frame by frame into the sums, in the order of the frames.
      float* power = powers.data() + static_cast<size_t>(l) * stride;
      if (avx2) {
        PowersAvx2(bin, bins, power, sums);
      } else {
        PowersSse2(bin, bins, power, sums);
      }
    }
    float frameKeys[4][kBandCount];
    BandKeys4(rate, planes, lanes, bins, frameKeys);
    for (int l = 0; l < lanes; ++l) {
      for (int b = 0; b < kBandCount; ++b) key[static_cast<size_t>(b)] += frameKeys[l][b];
    }
  }
}

void NoiseProfileTable::MatchAndMask(const float* power, int bins, std::vector<float>& mask) {
  mask.assign(static_cast<size_t>(bins), floorGain_);
  const size_t entries = std::min(keys_.size(), matchSpectra_.size());
  if (entries == 0) return;
  ComputeBandKey(power, bins, currentKey_.data());
  size_t best = 0;
  float minimum = 1000000.0f;
  for (size_t j = 0; j < entries; ++j) {
    const float* key = keys_[j]->data();
    double distance = 0;
    for (int b = 0; b < kBandCount; ++b) {
      const double d = static_cast<double>(key[b]) - currentKey_[b];
      distance += d * d;
    }
    if (distance < minimum) {
      minimum = static_cast<float>(distance);
      best = j;
    }
  }
  const std::vector<float>& noise = *matchSpectra_[best];
  const int usable = std::min(bins, static_cast<int>(noise.size()));
  const long double factor = activationFactor_;
  for (int i = 0; i < usable; ++i) {
    if (power[i] > factor * noise[static_cast<size_t>(i)]) mask[static_cast<size_t>(i)] = 1.0f;
  }
}

double FrameBinsEnergyRatio(int learntLength, int windowType, int frameLength) {
  return WindowEnergy(1, frameLength) / WindowEnergy(windowType, learntLength);
}

std::vector<float> RowOnFrameBins(const std::vector<float>& row, int learntLength, int frameLength, double energyRatio) {
  const int bins = frameLength / 2 + 1;
  const int learntLast = std::min(learntLength / 2, static_cast<int>(row.size()) - 1);
  std::vector<float> mapped(static_cast<size_t>(bins), 0.0f);
  if (learntLast < 0) return mapped;
  const double ratio = energyRatio;
  const double step = static_cast<double>(learntLength) / frameLength;  // learnt bins per frame bin
  for (int i = 0; i < bins; ++i) {
    const double centre = i * step;
    double mean;
    if (step > 1.0) {
      const double half = step / 2;
      const int lo = std::max(0, static_cast<int>(std::ceil(centre - half)));
      const int hi = std::min(learntLast, static_cast<int>(std::floor(centre + half)));
      double sum = 0;
      for (int k = lo; k <= hi; ++k) sum += row[static_cast<size_t>(k)];
      mean = hi >= lo ? sum / (hi - lo + 1) : 0.0;
    } else {
      const int lo = std::min(static_cast<int>(centre), learntLast);
      const int hi = std::min(lo + 1, learntLast);
      const double t = centre - lo;
      mean = row[static_cast<size_t>(lo)] * (1 - t) + row[static_cast<size_t>(hi)] * t;
    }
    mapped[static_cast<size_t>(i)] = static_cast<float>(mean * ratio);
  }
  return mapped;
}
