/*
 * Turns raw samples into time-stretched output for one channel. Push copies each sample both to
 * the raw ring and to the block buffer, and a full block runs BlockStep: analysis, vocoder,
 * overlap-add, then the stretched samples go to the output ring. RestoreTransients then moves
 * finished steps to the output queue, blending raw attacks in. The two rings are tied together by
 * the absolute positions baseIn_ and baseOut_. SetUp has to succeed before the first Push, because
 * it gives the block its length.
 */
#include "effects/timescale/time_scale_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Caps the record only; later pastes are still made but no longer listed.
constexpr size_t kPasteLog = 1024;

// trunc toward zero of an extended-precision value.
int64_t Trunc(long double v) { return static_cast<int64_t>(v); }

}  // namespace

// Rounds up, with a 64-bit product against overflow: 384000 gives 1764000 samples, 192001 gives
// 882005.
size_t TimeScaleChannel::RingSamplesFor(uint32_t rate) {
  if (rate <= 192000) return kRingSamples;
  return static_cast<size_t>((static_cast<uint64_t>(kRingSamples) * rate + 191999) / 192000);
}

TimeScaleChannel::TimeScaleChannel(uint32_t rate)
    : acc_(kAccumulatorSamples),
      accSpare_(kAccumulatorSamples),
      inRing_(RingSamplesFor(rate)),
      outRing_(RingSamplesFor(rate)),
      output_(1 << 16) {
  // At 44.1 kHz this is exp(-1/441), so the peak falls to 1/e in 441 samples. The lower bound of 1
  // avoids a division by zero.
  powerFall_ = static_cast<float>(std::exp(-1.0 / (kPowerFallSeconds * std::max<uint32_t>(rate, 1))));
  acc_.Extend(kAccumulatorSamples);
  accSpare_.Extend(kAccumulatorSamples);
  SetEnvelope(kDefaultEnvelope, kDefaultEnvelope, kDefaultEnvelope, kDefaultEnvelope);
}

// Leaves fill_, the rings and the position counters as they are, hence the rule to call it before
// any sample.
bool TimeScaleChannel::SetUp(size_t n, double m, float r) {
  // The old pool frees every frame, the saved one included.
  analysis_.clear();
  synthesis_.clear();
  saved_ = nullptr;
  pool_ = std::make_unique<FramePool>(n + 2);
  if (!analyzer_.Init(n) || !synthesizer_.Init(n)) {
    // Makes HasPipeline false, so the engine's Process refuses to run.
    n_ = 0;
    return false;
  }
  vocoder_.Init(n);
  n_ = n;
  hop_ = n / 4;
  // Room for ten frames one hop apart: n = 2048 gives a hop of 512 and a block of 6656.
  blockLength_ = n + 9 * hop_;
  input_.assign(blockLength_, 0.0f);
  inputSpare_.assign(blockLength_, 0.0f);
  std::fill(acc_.Data(), acc_.Data() + acc_.Size(), 0.0f);
  std::fill(accSpare_.Data(), accSpare_.Data() + accSpare_.Size(), 0.0f);
  m_ = m;
  r_ = r;
  return true;
}

// The envelope runs ramp-in, hold, ramp-out, although b comes before c in the arguments. With a =
// 3, b = 3, c = 2 it is 0, 0.5, 1, 1, 1, 1, 0.5, 0.
void TimeScaleChannel::SetEnvelope(int32_t a, int32_t b, int32_t c, int32_t h) {
  a = std::max(a, 0);
  b = std::max(b, 0);
  c = std::max(c, 0);
  a_ = a;
  b_ = b;
  c_ = c;
  h_ = std::max(h, 1);
  const int64_t total = static_cast<int64_t>(a) + b + c;
  // The default length keeps RestoreTransients moving output in steps; a zero sum also turns its
  // detection off.
  if (total < 1) {
    length_ = kDefaultEnvelope;
    envelope_.assign(static_cast<size_t>(length_), 0.0f);
    return;
  }
  length_ = static_cast<int32_t>(total);
  envelope_.assign(static_cast<size_t>(length_), 1.0f);
  // A one-sample ramp has no slope: it is the single value 1.
  if (a > 1) {
    const long double step = 1.0L / (a - 1);
    for (int32_t k = 0; k < a; ++k) envelope_[static_cast<size_t>(k)] = static_cast<float>(k * step);
  }
  if (b > 1) {
    const long double step = 1.0L / (b - 1);
    for (int32_t j = 0; j < b; ++j) envelope_[static_cast<size_t>(a + c + j)] = static_cast<float>(1.0L - j * step);
  }
}

void TimeScaleChannel::Push(const float* samples, size_t count, size_t stride) {
  while (count > 0) {
    const size_t chunk = std::min(count, blockLength_ - fill_);
    // The raw copy must be in the ring before BlockStep, whose transient stage reads it.
    inRing_.Append(samples, chunk, stride);
    float* to = input_.data() + fill_;
    if (stride == 1) {
      std::memcpy(to, samples, chunk * sizeof(float));
    } else {
      for (size_t i = 0; i < chunk; ++i) to[i] = samples[i * stride];
    }
    fill_ += chunk;
    samples += chunk * stride;
    count -= chunk;
    if (fill_ == blockLength_) BlockStep();
  }
}

void TimeScaleChannel::PushZeros(size_t count) {
  static const float kZeros[1024] = {};
  while (count > 0) {
    const size_t chunk = std::min<size_t>(count, 1024);
    Push(kZeros, chunk);
    count -= chunk;
  }
}

void TimeScaleChannel::BlockStep() {
  analyzer_.Analyze(input_.data(), blockLength_, *pool_, analysis_);
  // The next block's first frame starts one hop after this block's last.
  const size_t carry = n_ - hop_;
  // With n_ = 2048 the carried 1536 samples start at 5120, so 5120 new ones complete the next
  // block.
  std::memcpy(inputSpare_.data(), input_.data() + blockLength_ - carry, carry * sizeof(float));
  std::swap(input_, inputSpare_);
  fill_ = carry;

  const bool inserted = saved_ != nullptr;
  // The previous block's last frame goes in front, so the vocoder can continue across the block
  // boundary. Its buffer is taken back afterwards and reused.
  if (inserted) analysis_.push_front(saved_);
  const size_t frames = vocoder_.Stretch(m_, base_, produced_, analysis_, synthesis_, *pool_);
  if (inserted) {
    saved_ = analysis_.front();
    analysis_.pop_front();
  } else {
    saved_ = pool_->Take();
  }
  std::memcpy(saved_, analysis_.back(), (n_ + 2) * sizeof(float));

  const size_t n = frames * hop_;
  float* acc = acc_.Data();
  synthesizer_.Synthesize(acc, n, synthesis_);
  float* spare = accSpare_.Data();
  const size_t capacity = acc_.Size();
  // Only the first n sums are complete. The rest still overlaps with coming frames and moves to
  // the front of the spare, which is cleared behind it so that old sums aren't added again.
  std::memcpy(spare, acc + n, carry * sizeof(float));
  const size_t clearEnd = std::min(capacity, 2 * n_ + n);
  if (clearEnd > carry) std::memset(spare + carry, 0, (clearEnd - carry) * sizeof(float));
  outRing_.Append(acc, n);
  std::swap(acc_, accSpare_);
  blockFrames_.push_back(static_cast<uint32_t>(frames));

  RestoreTransients();
}

void TimeScaleChannel::RestoreTransients() {
  // Ratio 2 gives r_ = 0.5 and a half-weight paste; ratio 0.5 gives r_ = 2 and a full one.
  const float g = r_ <= 1.0f ? r_ : 1.0f;
  const bool detect = static_cast<int64_t>(a_) + b_ + c_ > 0;
  for (;;) {
    const int64_t L = length_;
    // Ring index up to which an onset's segment can start within this step, plus one. From zero
    // positions with a_ = 100, L = 1000 and r_ = 0.5 it is 601, and the loop needs more than 1601
    // raw samples to hold the segments too.
    const long double reach = static_cast<long double>(a_) + ((static_cast<long double>(baseOut_) + L) * r_ + 1) -
                              static_cast<long double>(baseIn_);
    if (!(static_cast<int64_t>(inRing_.Size()) > Trunc(reach + L))) break;
    // A paste starting near the end of the step reaches up to L samples beyond it.
    if (!(static_cast<int64_t>(outRing_.Size()) > 2 * L)) break;

    const float* in = inRing_.Data();
    float* out = outRing_.Data();
    onsets_.clear();
    if (detect) {
      // An onset is a rise of the short-term power over the threshold: its peak, falling over a
      // few milliseconds, so that a sustained loud sound is one onset and not a train of them.
      // The detector takes each input sample once and is armed again, after the hold-off, only
      // once the power has fallen back under the threshold.
      const int64_t end = Trunc(reach);
      // Below a_ the segment would start before the ring's first sample.
      const int64_t first = std::max<int64_t>(a_, static_cast<int64_t>(scanned_) - static_cast<int64_t>(baseIn_));
      // The detector's state in locals: through the members, which the samples could alias, each
      // sample would wait on the previous one's store.
      float power = power_;
      const float fall = powerFall_, threshold = threshold_;
      bool armed = armed_;
      int64_t holdLeft = holdLeft_;
      for (int64_t i = first; i < end; ++i) {
        const float x = in[i];
        power = std::max(x * x, power * fall);
        if (holdLeft > 0) {
          --holdLeft;
        } else if (power <= threshold) {
          armed = true;
        } else if (armed) {
          onsets_.push_back(i - a_);
          armed = false;
          // The onset itself counts: h_ = 3 skips the next two samples.
          holdLeft = h_ > 0 ? h_ - 1 : 0;
        }
      }
      power_ = power;
      armed_ = armed;
      holdLeft_ = holdLeft;
      scanned_ = std::max<uint64_t>(scanned_, baseIn_ + static_cast<uint64_t>(std::max<int64_t>(end, 0)));
    }
    const int64_t held = static_cast<int64_t>(outRing_.Size());
    for (const int64_t o : onsets_) {
      // Input time to output time: baseIn_ = 1000, o = 200, r_ = 0.5 and baseOut_ = 2000 give 2400
      // - 2000 = 400.
      int64_t q = Trunc(static_cast<long double>(baseIn_ + static_cast<uint64_t>(o)) / r_ - static_cast<long double>(baseOut_));
      if (q < 0) q = 0;
      // Beyond the held output the next block's samples overwrite whatever a paste would leave.
      const int64_t span = std::min<int64_t>(L, held - q);
      for (int64_t j = 0; j < span; ++j) {
        const float e = envelope_[static_cast<size_t>(j)];
        out[q + j] = (1.0f - g * e) * out[q + j] + e * g * in[o + j];
      }
      if (pastes_.size() < kPasteLog) pastes_.emplace_back(baseIn_ + static_cast<uint64_t>(o), baseOut_ + static_cast<uint64_t>(q));
    }

    // Computed from absolute positions, so truncation doesn't add up: L = 3 and r_ = 0.5 drop 1
    // sample, then 2.
    const int64_t k = Trunc((static_cast<long double>(baseOut_) + L) * r_ - static_cast<long double>(baseIn_));
    inRing_.Drop(static_cast<size_t>(std::max<int64_t>(k, 0)));
    // Has to precede the Drop, since out points into the ring.
    output_.Append(out, static_cast<size_t>(L));
    outRing_.Drop(static_cast<size_t>(L));
    baseIn_ += static_cast<uint64_t>(std::max<int64_t>(k, 0));
    baseOut_ += static_cast<uint64_t>(L);
  }
}

size_t TimeScaleChannel::Bytes() const {
  const size_t floats = input_.capacity() + inputSpare_.capacity() + acc_.Capacity() + accSpare_.Capacity() +
                        inRing_.Capacity() + outRing_.Capacity() + output_.Capacity() + envelope_.capacity();
  return floats * sizeof(float) + (pool_ ? pool_->Bytes() : 0);
}
