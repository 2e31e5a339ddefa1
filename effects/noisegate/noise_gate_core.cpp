/*
 * Gates the quiet stretches of an interleaved stream, channel by channel. Process appends each
 * block to buffer_ and has Scan test the new frames; Scan hands a run ended by a loud sample to
 * CloseRun, while a run still open goes to HoldRun, or to DrainRun when draining. These scale
 * samples in place, and the smallest `decided` among the channels limits how many frames may
 * leave. Frame numbers count from the start of the stream, so origin_ is subtracted to index
 * buffer_. The input format must be set first, as the rate and frame size come from it.
 */
#include "effects/noisegate/noise_gate_core.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kMinRunSeconds = 0.02;

}  // namespace

void NoiseGateCore::SetThreshold(double dB) {
  // NaN compares unequal even to itself, so storing it would make the test below succeed on every
  // call and reset the gate each time.
  if (std::isnan(dB)) dB = -90.0;
  // NoiseGateParams::Process calls the setters for each block, so an unchanged value must leave
  // the running fades alone.
  if (dB != threshold_) {
    threshold_ = dB;
    ResetState();
  }
}

void NoiseGateCore::SetAttack(int ms) {
  if (ms != attack_) {
    attack_ = ms;
    ResetState();
  }
}

void NoiseGateCore::SetRelease(int ms) {
  if (ms != release_) {
    release_ = ms;
    ResetState();
  }
}

// Held frames are emitted as decided so far; the gate starts afresh after them, as at stream start.
void NoiseGateCore::ResetState() {
  const int64_t end = base_ + count_;
  // With `decided` at the end of the held frames, Process may emit them all. The new run has
  // fadeStep -1, so quiet material that follows is silenced with no release.
  for (Channel& ch : channels_) ch = Channel{true, false, end, end, -1};
}

double NoiseGateCore::Rate() const { return static_cast<double>(static_cast<uint32_t>(input_->SamplesPerSec())); }

double NoiseGateCore::Read(int64_t frame, int c) const {
  // For 16-bit stereo with origin_ 100, frame 103 of channel 1 lies at (3 * 2 + 1) * 2 = byte 14.
  const size_t at = (static_cast<size_t>(frame - origin_) * input_->Channels() + static_cast<size_t>(c)) * inputBytes_;
  return sample_forms::DecodeDouble(buffer_.data() + at, inputBytes_);
}

void NoiseGateCore::Scale(int64_t frame, int c, double gain) {
  const size_t at = (static_cast<size_t>(frame - origin_) * input_->Channels() + static_cast<size_t>(c)) * inputBytes_;
  BYTE* p = buffer_.data() + at;
  // Zero gain stores a plain 0.0 instead of a product, because an infinite or NaN float sample
  // times 0 would give NaN.
  sample_forms::EncodeDouble(p, inputBytes_, gain == 0.0 ? 0.0 : sample_forms::DecodeDouble(p, inputBytes_) * gain);
}

int64_t NoiseGateCore::RemainingRelease(const Channel& ch) const {
  if (ch.fadeStep < 0) return 0;
  // At 44100 Hz a release of 30 ms has 1323 steps; with fadeStep at 1000, 323 remain.
  const auto steps = static_cast<int64_t>(Rate() * release_ * 0.001);
  return std::max<int64_t>(steps - ch.fadeStep, 0);
}

int64_t NoiseGateCore::FadeOut(Channel& ch, int c, int64_t to, int64_t limit) {
  const double r = Rate() * release_ * 0.001;
  const int64_t fadeEnd = std::min(ch.decided + limit, to);
  int64_t v = std::max<int64_t>(ch.fadeStep, 0);
  // v goes on from fadeStep, so a release cut by a block end continues smoothly. With 323 of 1323
  // steps left and 500 frames to cover, 323 frames fade, 177 become zero and 1323 is returned. The
  // channel itself is not updated; that is left to the caller.
  for (int64_t f = ch.decided; f < fadeEnd; ++f, ++v) Scale(f, c, 1.0 - std::sin(kHalfPi * static_cast<double>(v) / r));
  for (int64_t f = std::max(fadeEnd, ch.decided); f < to; ++f) Scale(f, c, 0.0);
  return v;
}

// A loud sample at `loud` ends the channel's run: gate it when it lasted long enough.
void NoiseGateCore::CloseRun(Channel& ch, int c, int64_t loud) {
  const int64_t d = loud - ch.runStart;
  const float period = 1.0f / static_cast<float>(Rate());
  // At 44100 Hz a run of 882 frames passes untouched and one of 883 is gated. A run that HoldRun
  // has marked is finished regardless, since part of it may already be silenced.
  if (!ch.gated && !(static_cast<double>(d) * period > kMinRunSeconds)) return;
  // A run shorter than the attack fades in over its whole length. If this comes to 0 frames, the
  // loop below is empty and never divides by it.
  const int64_t a = std::min(static_cast<int64_t>(Rate() * attack_ * 0.001), d);
  const int64_t from = ch.decided;
  FadeOut(ch, c, std::max(loud - a, from), RemainingRelease(ch));
  // Where the release is still running into the attack both gains apply.
  const int64_t attackStart = loud - a;
  const int64_t releaseEnd = std::min(from + RemainingRelease(ch), loud);
  const double r = Rate() * release_ * 0.001;
  // The release step that falls on the first attack frame: the steps done before, plus the frames
  // FadeOut has just covered. This works because FadeOut left ch.fadeStep alone.
  int64_t v = std::max<int64_t>(ch.fadeStep, 0) + std::max<int64_t>(attackStart - from, 0);
  for (int64_t f = std::max(attackStart, from); f < loud; ++f, ++v) {
    // The gain starts at 0 and stays just below 1 on the last quiet frame; the loud sample itself
    // is not scaled.
    double gain = std::sin(kHalfPi * static_cast<double>(f - attackStart) / static_cast<double>(a));
    if (f < releaseEnd) gain *= 1.0 - std::sin(kHalfPi * static_cast<double>(v) / r);
    Scale(f, c, gain);
  }
}

// A run open at the end of a block: once it is long enough, everything but the last attack's worth
// of frames is decided; those wait, as they may become the attack fade.
void NoiseGateCore::HoldRun(Channel& ch, int c, int64_t end) {
  const double u = static_cast<double>(end - ch.runStart) * static_cast<double>(1.0f / static_cast<float>(Rate()));
  // The run must also span the attack time, so with an attack of 200 ms nothing is silenced until
  // 200 ms are quiet.
  if (!ch.gated && !(u >= kMinRunSeconds && u >= attack_ * 0.001)) return;
  const int64_t stop = end - static_cast<int64_t>(Rate() * attack_ * 0.001);
  // Nothing new can be decided yet, but the mark makes CloseRun gate the run later.
  if (stop <= ch.decided) {
    ch.gated = true;
    return;
  }
  const int64_t steps = static_cast<int64_t>(Rate() * release_ * 0.001);
  const int64_t v = FadeOut(ch, c, stop, RemainingRelease(ch));
  // Must follow FadeOut, which starts from the old fadeStep and `decided`. -1 records that the
  // release is used up, so later blocks of this run are silenced outright.
  if (ch.fadeStep >= 0) ch.fadeStep = v >= steps ? -1 : v;
  ch.decided = stop;
  ch.gated = true;
}

void NoiseGateCore::DrainRun(Channel& ch, int c, int64_t end) {
  // A trailing run is faded whatever its length, with no attack, as no loud sample follows. The
  // state set below makes further drain calls work on an empty range.
  if (ch.inRun) FadeOut(ch, c, end, RemainingRelease(ch));
  ch.decided = end;
  ch.inRun = true;
  ch.gated = false;
  ch.runStart = end;
  ch.fadeStep = -1;
}

void NoiseGateCore::Scan(int c, int64_t from, int64_t to) {
  Channel& ch = channels_[static_cast<size_t>(c)];
  const double scale = inputBytes_ == 2 ? 1.0 / 32767.0 : inputBytes_ == 3 ? 1.0 / 8388607.0 : 1.0;
  for (int64_t j = from; j < to; ++j) {
    // A sample must exceed the level: at -20 dB a 16-bit 3276 is quiet and 3277 is loud.
    const bool loud = std::fabs(Read(j, c)) * scale > level_;
    if (loud) {
      if (ch.inRun) {
        // CloseRun still needs the run's gated mark and fadeStep, so they are reset only
        // afterwards. fadeStep 0 gives the next run a full release.
        CloseRun(ch, c, j);
        ch.inRun = false;
        ch.gated = false;
        ch.fadeStep = 0;
      }
    } else if (!ch.inRun) {
      ch.inRun = true;
      ch.runStart = j;
      ch.decided = j;
    }
  }
  // With no run open, nothing later can change these frames, so they are free to leave.
  if (!ch.inRun) ch.decided = to;
}

HRESULT NoiseGateCore::Process(const BYTE* in, int frames, BYTE* out, int capacity, int* written) {
  if (!written) return E_POINTER;
  *written = 0;
  if (!input_ || input_->Channels() < 1 || input_->Channels() > kMaxChannels || inputBytes_ == 0) return E_UNEXPECTED;
  const size_t frameBytes = static_cast<size_t>(input_->Channels()) * inputBytes_;
  const int64_t oldEnd = base_ + count_;
  if (!drain_ && frames > 0 && in) {
    // Emitted frames leave the buffer only here, so that small output capacities cost no copying.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>((base_ - origin_) * frameBytes));
    origin_ = base_;
    try {
      if (buffer_.capacity() == 0) {
        // Room for the first block and half a second more, so that steady streaming never grows it.
        const auto half = static_cast<size_t>(std::ceil(Rate() * 500 * 0.001));
        buffer_.reserve(std::max(2 * half, static_cast<size_t>(frames) + half) * frameBytes);
      }
      buffer_.resize(static_cast<size_t>(count_ + frames) * frameBytes);
    } catch (const std::bad_alloc&) {
      // count_ has not grown yet, so the refused block leaves the held frames as they were.
      return E_OUTOFMEMORY;
    }
    std::copy(in, in + static_cast<size_t>(frames) * frameBytes, buffer_.begin() + static_cast<std::ptrdiff_t>(count_ * frameBytes));
    count_ += frames;
  }
  const int64_t end = base_ + count_;
  level_ = std::pow(10.0, 0.05 * threshold_);
  int64_t ready = end;
  for (int c = 0; c < input_->Channels(); ++c) {
    Channel& ch = channels_[static_cast<size_t>(c)];
    Scan(c, oldEnd, end);
    if (drain_) {
      DrainRun(ch, c, end);
    } else if (ch.inRun) {
      HoldRun(ch, c, end);
    }
    // Frames leave for all channels together, so the channel that has decided least holds back the
    // others.
    ready = std::min(ready, ch.decided);
  }
  // Decided frames beyond the capacity stay counted in count_ and go out on later calls. A
  // negative capacity counts as 0.
  const int64_t n = std::min<int64_t>(ready - base_, std::max(capacity, 0));
  if (n > 0) {
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>((base_ - origin_) * frameBytes);
    std::copy(from, from + static_cast<std::ptrdiff_t>(static_cast<size_t>(n) * frameBytes), out);
    base_ += n;
    count_ -= n;
  }
  *written = static_cast<int>(n);
  return drain_ && count_ == 0 ? S_FALSE : S_OK;
}
