#include "effects/timescale/phase_vocoder.h"

#include <cmath>
#include <utility>

namespace {

const double kPi = std::acos(-1.0);

// trunc(floor(m (produced + j)) - base), formed in extended precision.
int64_t FrameIndex(long double t, uint64_t base) {
  return static_cast<int64_t>(std::floor(t) - static_cast<long double>(base));
}

}  // namespace

void PhaseVocoder::Init(size_t n) {
  n_ = n;
  bins_ = n / 2 + 1;
  phase_.assign(bins_, 0.0);
  advance_.assign(bins_, 0.0);
  for (size_t k = 1; k < bins_; ++k) advance_[k] = 2.0 * kPi * (static_cast<double>(n) * 0.25) / (static_cast<double>(n) / static_cast<double>(k));
  polar_.clear();
  started_ = false;
}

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
    p.angle.resize(bins_);
    const float* re = frame;
    const float* im = frame + bins_;
    for (size_t k = 0; k < bins_; ++k) {
      p.magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
      p.angle[k] = std::atan2(static_cast<double>(im[k]), static_cast<double>(re[k]));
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
  const double twoPi = 2.0 * kPi;
  const double inverseTwoPi = 1.0 / twoPi;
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
      for (size_t k = 0; k < bins_; ++k) phase_[k] = -a.angle[k];
      started_ = true;
    }
    float* out = pool.Take();
    float* re = out;
    float* im = out + bins_;
    for (size_t k = 0; k < bins_; ++k) {
      const float mag = static_cast<float>((1.0 - frac) * a.magnitude[k] + frac * b.magnitude[k]);
      // Reduced into [-pi, pi] by whole turns, in one step rather than one turn at a time.
      double dp = a.angle[k] - b.angle[k] - advance_[k];
      dp -= twoPi * std::nearbyint(dp * inverseTwoPi);
      if (dp > kPi) dp -= twoPi;
      if (dp < -kPi) dp += twoPi;
      const double ph = phase_[k];
      re[k] = static_cast<float>(mag * std::cos(ph));
      im[k] = static_cast<float>(-mag * std::sin(ph));
      // Only whole turns matter; keeping the phase within one turn keeps it exact and cheap.
      const double next = ph + advance_[k] + dp;
      phase_[k] = next - twoPi * std::nearbyint(next * inverseTwoPi);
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
