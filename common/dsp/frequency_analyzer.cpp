/*
 * Cuts a stream of interleaved frames into blocks, windows and transforms each, and averages the
 * bin powers into a calibrated spectrum with octave and third-octave sums. Begin sizes the
 * buffers, Feed fills input_ and runs AnalyseFrame on each full block, and End pads the rest,
 * scales accumulated_ into narrowBand_ and has MakeBands sum it. Results are kept apart from the
 * working state, so the last one stays readable while the next analysis runs. Feed and End read
 * the block size and sample width again, so these may change only between analyses.
 */
#include "common/dsp/frequency_analyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// One entry per power of two from 128 to 65536. They lie about 0.01 % above the formula in
// FullScaleFactor, 1.13698e-13 against 1.13687e-13 at 128, so replacing the table shifts the
// levels slightly.
constexpr double kFullScaleFactors[] = {
    1.136978110414538e-13,  2.8424428882439074e-14, 7.10613037524183e-15,   1.7765306274363926e-15,
    4.441329649343628e-16,  1.1103340190445506e-16, 2.7758357325422506e-17, 6.939591125390335e-18,
    1.734897105958894e-18,  4.3372423040909e-19};

// Half-way rounding away from zero.
double RoundHalfAway(double x) { return x < 0 ? std::floor(x - 0.5) : std::floor(x + 0.5); }

}  // namespace

FrequencyAnalyzer::FrequencyAnalyzer() = default;
FrequencyAnalyzer::~FrequencyAnalyzer() = default;

void FrequencyAnalyzer::Delete() { delete this; }

void FrequencyAnalyzer::SetFftSize(int n) {
  // 100 becomes 128, and 0 or a negative n gives 2. The bound of 2^30 stops the shift before it
  // overflows an int.
  int size = 2;
  while (size < n && size < (1 << 30)) size <<= 1;
  fftSize_ = size;
}

double FrequencyAnalyzer::FullScaleFactor(int n) {
  for (int i = 0, size = 128; i < 10; ++i, size <<= 1) {
    if (n == size) return kFullScaleFactors[i];
  }
  const double nn = static_cast<double>(n);
  return 2.0 / (nn * nn * 32768.0 * 32768.0);
}

std::vector<double> FrequencyAnalyzer::Window(int type, int n) {
  if (type < kHanning || type > kBlackmanHarris) type = kHanning;
  const double pi = std::acos(-1.0);
  std::vector<double> w(static_cast<size_t>(std::max(n, 0)));
  // Only the first half is computed and the second loop mirrors it: with n = 8, points 0 to 4 are
  // computed and 5, 6, 7 copy 3, 2, 1. The test j < n keeps n = 0 from writing into an empty
  // vector.
  for (int j = 0; j <= n / 2 && j < n; ++j) {
    const double t = 2 * pi * j / n;
    double v;
    switch (type) {
      case kHamming: v = 0.54 - 0.46 * std::cos(t); break;
      case kBlackman: v = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t); break;
      case kBartlett: v = 2.0 * j / n; break;
      case kRectangular: v = 1.0; break;
      case kBlackmanHarris: v = 0.423 - 0.498 * std::cos(t) + 0.0792 * std::cos(2 * t); break;
      default: v = 0.5 - 0.5 * std::cos(t); break;
    }
    w[static_cast<size_t>(j)] = v;
  }
  for (int j = n / 2 + 1; j < n; ++j) w[static_cast<size_t>(j)] = w[static_cast<size_t>(n - j)];
  return w;
}

double FrequencyAnalyzer::RoundSignificant(double x, int digits) {
  // Zero would never climb to lo and infinity never fall to hi, so the loops below would not end.
  if (x == 0 || !std::isfinite(x)) return x;
  const double lo = std::pow(10.0, digits - 1), hi = std::pow(10.0, digits) - 1;
  double m = std::abs(x);
  int exponent = 0;
  while (m < lo) {
    m *= 10;
    --exponent;
  }
  while (m > hi) {
    m *= 0.1;
    ++exponent;
  }
  const double r = RoundHalfAway(x < 0 ? -m : m);
  // Dividing by 10 is exact where multiplying by 0.1 is not: 315 with exponent -1 gives exactly
  // 31.5.
  return exponent < 0 ? r / std::pow(10.0, -exponent) : r * std::pow(10.0, exponent);
}

int FrequencyAnalyzer::BandIndex(double frequency, int bandsPerOctave) const {
  const int b = bandsPerOctave;
  // m is 1 for an even b and moves the centres up by half a band. BandCentre uses the same m, so
  // the two must change together. 1000 Hz is band 10 for b = 1 and band 30 for b = 3.
  const int m = (b + 1) % 2;
  const double reference = std::pow(10.0, 0.05 * (3.0 / b) * m);
  return static_cast<int>(RoundHalfAway(b * 3.333333333333333 * std::log10(frequency / reference)));
}

double FrequencyAnalyzer::BandCentre(int band, int bandsPerOctave) const {
  const int b = bandsPerOctave;
  const int m = (b + 1) % 2;
  const double centre = std::pow(10.0, (3.0 / b) * (0.1 * band + 0.05 * m));
  if (b % 2 == 0) return RoundSignificant(centre, 3);
  // Twice the centre is rounded to two digits, then halved: third-octave band 31 is 1258.9 Hz,
  // doubled 2517.8, rounded 2500, so 1250. One band in ten needs a third digit: band 28 is 630.96,
  // doubled 1261.9, and 1260 gives 630 where two digits would give 650. The double remainder stays
  // non-negative for negative bands.
  const int digits = ((band + 100) % 10 + 10) % 10 == b + 5 ? 3 : 2;
  return RoundSignificant(2 * centre, digits) / 2;
}

const double* FrequencyAnalyzer::GetNarrowBandPower() const { return hasResult_ ? narrowBand_.data() : nullptr; }
// Null even after a good End when the sample rate is below 1 or no band is as wide as a bin.
const double* FrequencyAnalyzer::GetOctavePower() const {
  return hasResult_ && !octave_.empty() ? octave_.data() : nullptr;
}
const double* FrequencyAnalyzer::GetThirdOctavePower() const {
  return hasResult_ && !thirdOctave_.empty() ? thirdOctave_.data() : nullptr;
}

// Ends the analysis but leaves the result arrays and hasResult_ alone, which is what keeps an
// older result readable after Begin.
void FrequencyAnalyzer::Release() {
  begun_ = false;
  input_ = {};
  window_ = {};
  samples_.reset();
  spectrum_.reset();
  accumulated_ = {};
}

int FrequencyAnalyzer::Begin() {
  // Tested before Release, so refused settings also leave a running analysis untouched.
  if (channels_ < 1 || bytesPerSample_ < 1 || bytesPerSample_ > 4 || !IsFftLength(static_cast<size_t>(fftSize_)))
    return 0;
  Release();
  const int n = fftSize_;
  frameChannels_ = channels_;
  frameBytes_ = channels_ * bytesPerSample_;
  // An overlap of a whole frame or more would never let the input buffer drain.
  usedOverlap_ = std::clamp(overlap_, 0, n - 1);
  fill_ = 0;
  frameCount_ = 0;
  const size_t values = static_cast<size_t>(n) * static_cast<size_t>(channels_);
  const size_t bins = static_cast<size_t>(n / 2 + 1) * static_cast<size_t>(channels_);
  try {
    input_.assign(values * static_cast<size_t>(bytesPerSample_), 0);
    window_ = Window(windowType_, n);
    accumulated_.assign(bins, 0.0);
  } catch (const std::bad_alloc&) {
    Release();
    hasResult_ = false;
    return 0;
  }
  samples_ = AllocateFftArray<double>(values);
  spectrum_ = AllocateFftArray<std::complex<double>>(bins);
  if (!samples_ || !spectrum_ || !fft_.Init(static_cast<size_t>(n), static_cast<size_t>(channels_))) {
    Release();
    hasResult_ = false;
    return 0;
  }
  double sum = 0;
  for (double w : window_) sum += w * w;
  // The window's mean square, which End divides out: 1 for the rectangular window, 0.375 for
  // Hanning at usual sizes.
  windowPower_ = sum / n;
  begun_ = true;
  return 1;
}

int FrequencyAnalyzer::Feed(const void* frames, int count) {
  if (!frames || count < 0 || !begun_) return 0;
  const auto* bytes = static_cast<const unsigned char*>(frames);
  const int n = fftSize_;
  while (count > 0) {
    // With n = 8 and an overlap of 2 the first block takes 8 new frames and later ones 6, so 20
    // frames give blocks ending at frames 8, 14 and 20, however the calls divide them. fill_ is
    // below n here, so run is at least 1.
    const int run = std::min(n - fill_, count);
    std::memcpy(input_.data() + static_cast<size_t>(fill_) * frameBytes_, bytes, static_cast<size_t>(run) * frameBytes_);
    bytes += static_cast<size_t>(run) * frameBytes_;
    count -= run;
    fill_ += run;
    if (fill_ == n) {
      AnalyseFrame();
      fill_ = usedOverlap_;
      if (usedOverlap_ > 0) {
        std::memmove(input_.data(), input_.data() + static_cast<size_t>(n - usedOverlap_) * frameBytes_,
                     static_cast<size_t>(usedOverlap_) * frameBytes_);
      }
    }
  }
  return 1;
}

// Brings each sample type to the 16-bit scale, full scale at 32768, on which FullScaleFactor
// counts.
void FrequencyAnalyzer::DecodeAndWindow(const unsigned char* frames) {
  const size_t n = static_cast<size_t>(fftSize_), channels = static_cast<size_t>(frameChannels_);
  const size_t step = static_cast<size_t>(bytesPerSample_);
  double* out = samples_.get();
  const double* window = window_.data();
  // One loop per sample type, frame by frame: the type is the same for every sample.
  auto run = [&](auto decode) {
    const unsigned char* p = frames;
    for (size_t j = 0; j < n; ++j) {
      const double w = window[j];
      for (size_t c = 0; c < channels; ++c, p += step) *out++ = decode(p) * w;
    }
  };
  switch (bytesPerSample_) {
    case 1:
      if (signed_) {
        run([](const unsigned char* p) { return static_cast<double>(static_cast<int8_t>(p[0])) * 256.0; });
      } else {
        run([](const unsigned char* p) { return (p[0] - 128.0) * 256.0; });
      }
      break;
    case 2:
      run([](const unsigned char* p) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<double>(v);
      });
      break;
    case 3:
      run([](const unsigned char* p) {
        // Little-endian bytes; the xor and subtraction extend the sign, so 0xFFFFFF becomes
        // 0x7FFFFF - 0x800000 = -1.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                               static_cast<uint32_t>(p[2]) << 16);
        return ((v ^ 0x800000) - 0x800000) / 256.0;
      });
      break;
    default:
      if (integer_) {
        run([](const unsigned char* p) {
          int32_t v;
          std::memcpy(&v, p, 4);
          return v / 65536.0;
        });
      } else {
        run([](const unsigned char* p) {
          float v;
          std::memcpy(&v, p, 4);
          return static_cast<double>(v) * 32768.0;
        });
      }
  }
}

void FrequencyAnalyzer::AnalyseFrame() {
  DecodeAndWindow(input_.data());
  fft_.ForwardReal(samples_.get(), spectrum_.get());
  const size_t bins = accumulated_.size();
  const std::complex<double>* x = spectrum_.get();
  // Powers are summed, not complex values, so blocks of differing phase can't cancel.
  for (size_t i = 0; i < bins; ++i) accumulated_[i] += x[i].real() * x[i].real() + x[i].imag() * x[i].imag();
  ++frameCount_;
}

bool FrequencyAnalyzer::MakeBands(int b, int& first, int& last, std::vector<double>& power) const {
  first = 0;
  last = -1;
  power.clear();
  const int n = fftSize_, rate = sampleRate_, channels = frameChannels_;
  if (rate < 1) return true;
  last = BandIndex(static_cast<double>(rate / 2), b);
  const double spacing = static_cast<double>(rate) / n;
  const double width = std::pow(2.0, 1.0 / (2 * b)) - std::pow(2.0, -1.0 / (2 * b));
  // Goes down from the band of half the sample rate to the lowest still at least one bin wide. At
  // 44100 Hz and 1024 points the bins are 43.07 Hz apart: the 63 Hz octave, 44.5 Hz wide, stays
  // and the 31.5 Hz one, 22.3 Hz wide, stops the scan, so first is 6 and last 14.
  int band = last;
  while (band > last - 1000 && !(BandCentre(band, b) * width < spacing)) --band;
  first = band + 1;
  if (first > last) return true;
  try {
    power.assign(static_cast<size_t>(last - first + 1) * channels, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const double silent = FullScaleFactor(n);
  const double up = std::pow(2.0, 1.0 / (2 * b));
  for (int c = 0; c < channels; ++c) {
    double g = BandCentre(first, b) * std::pow(2.0, -1.0 / (2 * b));
    int k = 1;
    for (int band = first; band <= last; ++band) {
      const double h = BandCentre(band, b) * up;
      // Bins below the lower edge belong to the band below; the scan never goes back.
      while (k <= n / 2 && static_cast<double>(k) * rate / n <= g) ++k;
      double sum = 0;
      bool any = false;
      for (; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * rate / n;
        if (f > h) break;
        sum += narrowBand_[static_cast<size_t>(k) * channels + c];
        any = true;
      }
      // A band whose edges hold no bin reads as a silent bin.
      power[static_cast<size_t>(band - first) * channels + c] = any ? sum : silent;
      // The next band starts where this one ended, because edges taken from rounded centres don't
      // meet: 63 Hz ends at 89.1, but 125 Hz would start at 88.4. So no bin counts twice.
      g = h;
    }
  }
  return true;
}

int FrequencyAnalyzer::End() {
  if (!begun_) return 0;
  const int n = fftSize_;
  // Frames within the overlap were already analysed, unless no block was ever full. Running one
  // block even without input keeps fw from being 0.
  if (fill_ > usedOverlap_ || frameCount_ == 0) {
    const unsigned char silence = bytesPerSample_ == 1 && !signed_ ? 0x80 : 0;
    std::memset(input_.data() + static_cast<size_t>(fill_) * frameBytes_, silence,
                static_cast<size_t>(n - fill_) * frameBytes_);
    AnalyseFrame();
  }
  const int channels = frameChannels_;
  const double fw = frameCount_ * windowPower_;
  const double factor = FullScaleFactor(n);
  try {
    narrowBand_.assign(accumulated_.begin(), accumulated_.end());
  } catch (const std::bad_alloc&) {
    hasResult_ = false;
    Release();
    return 0;
  }
  for (int k = 0; k <= n / 2; ++k) {
    // Inner bins count twice, for the negative frequencies a real transform leaves out; DC and
    // Nyquist have no such twin. A full-scale sine centred on a bin, with the rectangular window,
    // has power (32768 n / 2)^2 and reads about 1 after calibration, which is 0 dB.
    const double scale = (k == 0 || k == n / 2 ? 1.0 : 2.0) / fw;
    for (int c = 0; c < channels; ++c) {
      double& v = narrowBand_[static_cast<size_t>(k) * channels + c];
      v *= scale;
      // Gives an empty bin a floor above zero so that its logarithm exists: about -129 dB at 128
      // points.
      if (v == 0 || !std::isfinite(v)) v = 1.0;
      v *= factor;
    }
  }
  const bool ok = MakeBands(1, firstOctave_, lastOctave_, octave_) && MakeBands(3, firstThird_, lastThird_, thirdOctave_);
  Release();
  hasResult_ = ok;
  if (!ok) {
    octave_.clear();
    thirdOctave_.clear();
    return 0;
  }
  return 1;
}

void FrequencyAnalyzer::Transform(std::complex<double>* buffer) {
  if (!buffer || channels_ < 1 || !fft_.Init(static_cast<size_t>(fftSize_), static_cast<size_t>(channels_))) return;
  const size_t values = static_cast<size_t>(fftSize_) * static_cast<size_t>(channels_);
  // ForwardComplex can't work in place, so the result takes a detour through its own array.
  std::vector<std::complex<double>> out(values);
  fft_.ForwardComplex(buffer, out.data());
  std::copy(out.begin(), out.end(), buffer);
}

bool FrequencyAnalyzer::CopyFrom(const FrequencyAnalyzer& other) {
  if (&other == this) return true;
  try {
    // Copying everything before the first member changes is what leaves this object whole when
    // memory runs out.
    std::vector<double> narrow(other.narrowBand_), octave(other.octave_), third(other.thirdOctave_);
    narrowBand_ = std::move(narrow);
    octave_ = std::move(octave);
    thirdOctave_ = std::move(third);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Drops an analysis running here; one running in other is not taken over.
  Release();
  bytesPerSample_ = other.bytesPerSample_;
  signed_ = other.signed_;
  integer_ = other.integer_;
  channels_ = other.channels_;
  sampleRate_ = other.sampleRate_;
  fftSize_ = other.fftSize_;
  overlap_ = other.overlap_;
  windowType_ = other.windowType_;
  frameChannels_ = other.frameChannels_;
  hasResult_ = other.hasResult_;
  firstOctave_ = other.firstOctave_;
  lastOctave_ = other.lastOctave_;
  firstThird_ = other.firstThird_;
  lastThird_ = other.lastThird_;
  return true;
}
