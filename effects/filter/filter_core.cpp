/*
 * Turns cutoff, type and slope into the coefficients of a difference equation and applies it to
 * the caller's buffer. Each setter ends in Design, which rebuilds k_ but leaves history_ alone, so
 * a change between two Process calls continues from the running signal. Process picks the sample
 * type by width and Run filters one channel after another. SetFormat belongs before SetCutoff,
 * whose upper limit depends on the rate.
 */
#include "effects/filter/filter_core.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A decaying tail is cut to exact zero before it reaches denormal floats, which can be slow to
// compute with.
float Settled(double v) { return std::fabs(v) < 1e-30 ? 0.0f : static_cast<float>(v); }

// Limiting comes before the cast because converting an out-of-range double is undefined: 40000
// becomes 32767. The cast drops the fraction.
inline void Store(int16_t* at, double y) {
  *at = static_cast<int16_t>(y < -32768.0 ? -32768.0 : y > 32767.0 ? 32767.0 : y);
}
inline void Store(float* at, double y) { *at = static_cast<float>(y); }

}  // namespace

// A null format is bound as well, but the previous rate stays.
void FilterCore::SetFormat(const WaveFormat* format) {
  SetInputFormat(format);
  SetOutputFormat(format);
  if (format) {
    const auto rate = static_cast<double>(static_cast<uint32_t>(format->SamplesPerSec()));
    rate_ = static_cast<float>(rate < 2000 ? 2000 : rate > 192000 ? 192000 : rate);
  }
  Design();
}

void FilterCore::SetCutoff(float hz) {
  const float top = 0.45f * rate_;
  // NaN fails both comparisons, hence its own test. At 44100 Hz the top is 19845 Hz, which keeps
  // the tangent in Design away from its pole.
  cutoff_ = hz > top ? top : hz < 20.0f || std::isnan(hz) ? 20.0f : hz;
  Design();
}

void FilterCore::SetType(int type) {
  type_ = type > 0 ? 1 : 0;
  Design();
}

void FilterCore::SetSlope(int slope) {
  slope_ = slope > 0 ? 1 : 0;
  Design();
}

void FilterCore::Design() {
  // At a quarter of the rate w is 1, and the first-order low-pass becomes y = 0.5 x + 0.5 x1.
  const double w = std::tan(kPi * cutoff_ / rate_);
  if (slope_ == 0) {
    const double a0 = 1 + w;
    // Kept undivided; the other coefficients are already divided by it, so Run does not need it.
    k_.a0 = static_cast<float>(a0);
    k_.a1 = static_cast<float>((w - 1) / a0);
    k_.a2 = 0;
    k_.b0 = static_cast<float>(type_ == 0 ? w / a0 : 1 / a0);
    k_.b1 = static_cast<float>(type_ == 0 ? w / a0 : -1 / a0);
    k_.b2 = 0;
    return;
  }
  const double d = kDamping, ww = w * w;
  const double a0 = 1 + d * w + ww;
  k_.a0 = static_cast<float>(a0);
  k_.a1 = static_cast<float>((2 * ww - 2) / a0);
  k_.a2 = static_cast<float>((1 - d * w + ww) / a0);
  if (type_ == 0) {
    k_.b0 = static_cast<float>(ww / a0);
    k_.b1 = static_cast<float>(2 * ww / a0);
    k_.b2 = static_cast<float>(ww / a0);
  } else {
    // The three sum to zero, which removes a constant input.
    k_.b0 = static_cast<float>(1 / a0);
    k_.b1 = static_cast<float>(-2 / a0);
    k_.b2 = static_cast<float>(1 / a0);
  }
}

template <typename Sample>
void FilterCore::Run(Sample* data, int frames, int channels) {
  const double b0 = k_.b0, b1 = k_.b1, b2 = k_.b2, a1 = k_.a1, a2 = k_.a2;
  for (int c = 0; c < channels; ++c) {
    History& h = history_[static_cast<size_t>(c)];
    double x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
    Sample* p = data + c;
    if (slope_ == 0) {
      for (int n = 0; n < frames; ++n, p += channels) {
        const double x = static_cast<double>(*p);
        const double y = b0 * x + b1 * x1 - a1 * y1;
        // Both depths are kept, so that a switch to second order continues from true values.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // The history keeps the unlimited y, so clipping and truncation to 16 bits never feed
        // back.
        Store(p, y);
      }
    } else {
      for (int n = 0; n < frames; ++n, p += channels) {
        const double x = static_cast<double>(*p);
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        Store(p, y);
      }
    }
    h = {Settled(x1), Settled(x2), Settled(y1), Settled(y2)};
  }
}

void FilterCore::Process(BYTE* data, int frames) {
  if (!input_ || !data || frames <= 0) return;
  const int channels = input_->Channels();
  // Run indexes history_ by channel, so more than kMaxChannels would go past its end.
  if (channels < 1 || channels > kMaxChannels) return;
  if (inputBytes_ == 2) {
    Run(reinterpret_cast<int16_t*>(data), frames, channels);
  } else if (inputBytes_ == 4) {
    Run(reinterpret_cast<float*>(data), frames, channels);
  }
}
