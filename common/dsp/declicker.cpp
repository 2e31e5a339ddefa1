/*
 * Finds short clicks in a three-block window and rebuilds them from the audio around them.
 * SetFormat sizes the buffers and transforms and has to succeed before anything else runs. Process
 * then takes one channel at a time through DetectClicks, CheckPeriodicity and RepairClicks, which
 * share x_, the difference arrays and clicks_ and depend on that order. Only the middle block is
 * copied out; the outer two serve as context.
 */
#include "common/dsp/declicker.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales a length given in samples at 44100 Hz to another rate and drops the fraction: 110 at
// 48000 Hz is 119.7, so 119.
DWORD Part(DWORD rate, double numerator) {
  return static_cast<DWORD>(static_cast<double>(rate) * (numerator / 44100.0));
}

}  // namespace

Declicker::Lengths Declicker::LengthsFor(DWORD rate) {
  Lengths l;
  l.block = static_cast<DWORD>(static_cast<double>(rate) * 0.05);
  l.average = Part(rate, 110);
  l.bridge = Part(rate, 10);
  l.margin = Part(rate, 80);
  l.widen = Part(rate, 8);
  l.periodic = Part(rate, 440);
  l.peak = Part(rate, 5);
  l.analysis = Part(rate, 880);
  l.shortest = Part(rate, 20);
  l.order = Part(rate, 100);
  return l;
}

HRESULT Declicker::SetFormat(const WaveFormat& format) {
  const Lengths l = LengthsFor(format.SamplesPerSec());
  // The block must exceed twice the margin, which keeps the scan in DetectClicks inside the
  // window. An average of 0 would divide by zero in the kernel, and an order of 0 leaves nothing
  // to predict from.
  if (format.Channels() == 0 || l.block < 2 * l.margin + 2 || l.average == 0 || l.order == 0) {
    return E_INVALIDARG;
  }
  channels_ = format.Channels();
  lengths_ = l;
  const size_t window = 3 * static_cast<size_t>(l.block);
  // Both sizes avoid circular wrap-around. At 48000 Hz the analysis needs 108 + 1 + 957 = 1066
  // points and gets 2048; the smoothing needs 119 + 7200 - 1 = 7318 and gets 8192.
  if (!analysis_.Init(std::max<size_t>(l.periodic, l.order + 1 + l.analysis)) ||
      !smoothing_.Init(l.average + window - 1)) {
    return E_OUTOFMEMORY;
  }
  const size_t m = smoothing_.Size();
  if (!work_.Resize(m) || !kernel_.Resize(m) || !x_.Resize(window) || !e_.Resize(window) || !d_.Resize(window) ||
      !env_.Resize(window) || !predictionR_.Resize(l.order + 1) || !periodR_.Resize(std::max<size_t>(1, l.periodic / 2)) ||
      !coefficients_.Resize(l.order + 1) || !levinson_.Resize(l.order + 1)) {
    return E_OUTOFMEMORY;
  }
  // The boxcar sums to 1, so the convolution yields an average. Its spectrum is computed once here
  // and reused for every window.
  for (size_t i = 0; i < m; ++i) kernel_[i] = Complex(i < l.average ? 1.0 / l.average : 0.0, 0.0);
  smoothing_.Forward(kernel_.Data());
  return S_OK;
}

// A larger x lowers both limits, so more samples count as clicks. x = 7 gives the defaults 7 and
// 2.45.
void Declicker::SetThreshold(double x) {
  threshold_ = 14 - x;
  verification_ = 0.35 * threshold_;
}

void Declicker::LoadChannel(const double* samples) {
  std::copy(samples, samples + 3 * static_cast<size_t>(lengths_.block), x_.Data());
}

// A failure in one channel is remembered while the remaining channels are still processed. The
// block is reloaded in that case because earlier clicks may already have been rebuilt in x_.
HRESULT Declicker::Process(const double* window, DWORD validStart, DWORD validEnd, double* output) {
  const size_t length = lengths_.block;
  HRESULT result = S_OK;
  for (WORD c = 0; c < channels_; ++c) {
    for (size_t i = 0; i < 3 * length; ++i) x_[i] = window[i * channels_ + c];
    DetectClicks(validStart, validEnd);
    if (!clicks_.empty()) {
      CheckPeriodicity();
      const HRESULT repaired = RepairClicks();
      if (FAILED(repaired)) {
        // Without its scratch memory the channel's block passes through unrepaired.
        result = repaired;
        for (size_t i = 0; i < 3 * length; ++i) x_[i] = window[i * channels_ + c];
      }
    }
    for (size_t i = 0; i < length; ++i) output[i * channels_ + c] = x_[length + i];
  }
  return result;
}

void Declicker::DetectClicks(DWORD validStart, DWORD validEnd) {
  clicks_.clear();
  const int64_t length = lengths_.block;
  const int64_t window = 3 * length;
  d_[0] = 0;
  for (int64_t i = 1; i < window; ++i) d_[i] = x_[i] - x_[i - 1];
  e_[0] = 0;
  e_[1] = 0;
  // Equals |x[i] - 2 x[i-1] + x[i-2]|: a lone spike of height 1 gives 1, 2, 1, while a straight
  // ramp gives 0. The first two entries lack predecessors and stay 0.
  for (int64_t i = 2; i < window; ++i) e_[i] = std::fabs(d_[i] - d_[i - 1]);

  // The centred moving average over A samples by fast convolution with the boxcar's spectrum.
  const size_t m = smoothing_.Size();
  for (int64_t i = 0; i < window; ++i) work_[i] = Complex(e_[i], 0);
  std::fill(work_.Data() + window, work_.Data() + m, Complex(0, 0));
  smoothing_.Forward(work_.Data());
  for (size_t i = 0; i < m; ++i) work_[i] *= kernel_[i];
  smoothing_.Inverse(work_.Data());
  // The boxcar looks backwards, so reading half its length later centres it: with A = 119, entry j
  // + 59 averages e[j-59] to e[j+59].
  const int64_t half = lengths_.average / 2;
  // An average of magnitudes is never negative; rounding of the transform must not make silence
  // (e = 0) stand above it.
  for (int64_t j = 0; j < window; ++j) env_[j] = std::max(work_[j + half].real(), 0.0);

  const double t = threshold_;
  const int64_t margin = lengths_.margin;
  const int64_t scanEnd = window - margin;
  // The scan reaches one margin beyond the middle block on both sides, so a click lying across a
  // block border is found in both windows that contain it. The strict comparison keeps silence,
  // where both sides are 0, from starting a run.
  for (int64_t j = length - margin; j < 2 * length + margin;) {
    if (!(e_[j] > t * env_[j])) {
      ++j;
      continue;
    }
    int64_t k = j + 1;
    while (k < scanEnd && e_[k] >= t * env_[k]) ++k;
    if (k >= scanEnd) break;  // still running at the edge of the window
    // The cap keeps an overlong run recognisable: a plain cast would turn 65546 into 10 and let it
    // pass as a short click.
    clicks_.push_back(ClickRun{static_cast<DWORD>(j), static_cast<WORD>(std::min<int64_t>(k - j, 0xFFFF))});
    j = k + 1;
  }

  // Runs longer than the margin are dropped, and neighbours closer than the bridge are joined. A
  // run at 500 of length 3 and one at 510 of length 2 leave a gap of 7, so with a bridge of 10
  // they become one of length 12. The index stays put after a join, so the joined run is tested
  // again for length and for its next neighbour.
  for (size_t i = 0; i < clicks_.size();) {
    ClickRun& click = clicks_[i];
    if (click.length > margin) {
      clicks_.erase(clicks_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (i + 1 < clicks_.size()) {
      const ClickRun& next = clicks_[i + 1];
      if (static_cast<int64_t>(next.start) - static_cast<int64_t>(click.start + click.length) <
          static_cast<int64_t>(lengths_.bridge)) {
        click.length = static_cast<WORD>(next.start + next.length - click.start);
        clicks_.erase(clicks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        continue;
      }
    }
    ++i;
  }
  // Widening comes after joining, so the gaps above are measured between the bare runs. With
  // validStart 2205 and a widening of 8, a click at 2210 would begin at 2202 and is dropped.
  const int64_t widen = lengths_.widen;
  for (size_t i = 0; i < clicks_.size();) {
    ClickRun& click = clicks_[i];
    const int64_t start = static_cast<int64_t>(click.start) - widen;
    const int64_t end = static_cast<int64_t>(click.start) + click.length + widen;
    // A click that reaches the silence around the stream is no click of the audio.
    if (start < static_cast<int64_t>(validStart) || end > static_cast<int64_t>(validEnd)) {
      clicks_.erase(clicks_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    click.start = static_cast<DWORD>(start);
    click.length = static_cast<WORD>(end - start);
    ++i;
  }
}

// The clamped result is a valid index into e_ and env_ even when the requested range lies outside
// the window.
size_t Declicker::LargestE(int64_t from, int64_t to, int64_t fallback) const {
  const int64_t window = 3 * static_cast<int64_t>(lengths_.block);
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, window);
  if (from >= to) return static_cast<size_t>(std::clamp<int64_t>(fallback, 0, window - 1));
  int64_t best = from;
  for (int64_t i = from + 1; i < to; ++i) {
    if (e_[i] > e_[best]) best = i;
  }
  return static_cast<size_t>(best);
}

// Removes clicks that recur at the period of s, the positive half of either the second difference
// or the signal itself. s shares its storage with d_, so a pass destroys the first differences.
void Declicker::PeriodicityPass(bool fromDifference) {
  const int64_t window = 3 * static_cast<int64_t>(lengths_.block);
  double* s = d_.Data();
  if (fromDifference) {
    // Runs downwards because s[i] replaces d_[i] in place and still needs the original d_[i - 1].
    for (int64_t i = window - 1; i >= 1; --i) s[i] = std::max(d_[i] - d_[i - 1], 0.0);
    s[0] = 0;
  } else {
    for (int64_t i = 0; i < window; ++i) s[i] = std::max(x_[i], 0.0);
  }
  const int64_t span = lengths_.periodic;
  const int64_t h = span / 2;
  const int64_t shortest = lengths_.shortest;
  const int64_t peakHalf = lengths_.peak / 2;
  double* r = periodR_.Data();
  for (size_t i = 0; i < clicks_.size();) {
    const ClickRun click = clicks_[i];
    const int64_t mid = static_cast<int64_t>(click.start) + click.length / 2;
    const int64_t from = mid - h;
    bool remove = false;
    // The stretch is centred on the click and must lie inside the window. Requiring shortest < h
    // leaves at least one lag to search and a nonzero divisor for the mean.
    if (from >= 0 && from + span <= window && shortest < h) {
      analysis_.Autocorrelate(s + from, static_cast<size_t>(span), r, static_cast<size_t>(h));
      if (r[0] != 0) {
        const double r0 = r[0];
        for (int64_t k = 0; k < h; ++k) r[k] /= r0;
        int64_t kmax = shortest;
        double mean = 0;
        for (int64_t k = shortest; k < h; ++k) {
          if (r[k] > r[kmax]) kmax = k;
          mean += r[k];
        }
        mean /= static_cast<double>(h - shortest);
        const double peak = r[kmax];
        // A strong peak at lag kmax only suggests a period. The e values at the click and about
        // one period to either side must confirm it, so a lone click in periodic music stays
        // marked.
        if (peak > peakToMeanLimit_ * mean || peak > periodicLimit_) {
          const int64_t k1 = static_cast<int64_t>(
              LargestE(click.start, static_cast<int64_t>(click.start) + click.length, click.start));
          const size_t k2 = LargestE(k1 - kmax - peakHalf, k1 - kmax + peakHalf, k1 - kmax);
          const size_t k3 = LargestE(k1 + kmax - peakHalf, k1 + kmax + peakHalf, k1 + kmax);
          const double t2 = verification_;
          const double e1 = e_[k1], e2 = e_[k2], e3 = e_[k3];
          const double largest = std::max({e1, e2, e3});
          const double smallest = std::min({e1, e2, e3});
          // The three values must also be of similar size: 0.3, 0.2 and 0.1 pass, since 0.3 is
          // below 4 x 0.1, while 0.5, 0.2 and 0.1 do not.
          remove = e1 > t2 * env_[k1] && e2 > t2 * env_[k2] && e3 > t2 * env_[k3] && largest < spreadLimit_ * smallest;
        }
      }
    }
    if (remove) {
      clicks_.erase(clicks_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Declicker::CheckPeriodicity() {
  // This pass must come first: it reads the first differences that DetectClicks left in d_, and
  // both passes overwrite them.
  PeriodicityPass(true);
  PeriodicityPass(false);
}

HRESULT Declicker::RepairClicks() {
  const int64_t window = 3 * static_cast<int64_t>(lengths_.block);
  const int64_t g = lengths_.analysis;
  const size_t p = lengths_.order;
  for (const ClickRun& click : clicks_) {
    const int64_t s = click.start;
    const int64_t n = click.length;
    // A one-frame span (no widening, below 5513 Hz) has no cross-fade to weigh: left as it is.
    if (n <= 1) continue;
    if (!scratch_.Resize(static_cast<size_t>(g + n))) return E_OUTOFMEMORY;
    // Centres the g analysed samples on the click: with g = 880 and n = 20 the stretch starts 430
    // samples before it and ends 430 after it.
    const int64_t from = s - (g - n + 1) / 2;
    // The forward prediction needs p samples before the click and the backward one g samples after
    // it. A click without them stays as it is.
    if (from < 0 || from + g > window || s < static_cast<int64_t>(p) || s + n + g > window) continue;
    double* r = predictionR_.Data();
    analysis_.Autocorrelate(x_.Data() + from, static_cast<size_t>(g), r, p + 1);
    if (r[0] == 0) continue;
    double* a = coefficients_.Data();
    LevinsonDurbin(r, a, levinson_.Data(), p);
    double* x = x_.Data();
    Extrapolate(x, static_cast<size_t>(s), static_cast<size_t>(n), a, p);
    double* back = scratch_.Data();
    // The audio after the click is reversed, so the same routine predicts backwards. The
    // coefficients serve both directions because an autocorrelation is the same for a signal and
    // its reverse.
    for (int64_t j = 0; j < g; ++j) back[j] = x[s + n + g - 1 - j];
    Extrapolate(back, static_cast<size_t>(g), static_cast<size_t>(n), a, p);
    for (int64_t i = 0; i < n; ++i) {
      // The forward prediction counts fully at the first sample and the backward one at the last:
      // for n = 5 the weights are 0, 0.25, 0.5, 0.75 and 1. The backward values lie in reverse
      // order, hence the index from the end of `back`.
      const double weight = static_cast<double>(i) / static_cast<double>(n - 1);
      x[s + i] = (1 - weight) * x[s + i] + weight * back[g + n - 1 - i];
    }
  }
  return S_OK;
}
