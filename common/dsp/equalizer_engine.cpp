/*
 * Runs each channel through a chain of second-order filters, one per active band, and scales the
 * result by the level. SetFormat has to come first, since it sizes the filter memory that carries
 * the signal's history from one Process call to the next. Coefficients are computed afresh in
 * every call from the current gains.
 */
#include "common/dsp/equalizer_engine.h"

#include <cmath>

EqualizerEngine::EqualizerEngine() { gains_.fill(1.0f); }

void EqualizerEngine::SetFormat(const WaveFormat* format) {
  SetInputFormat(format);
  SetOutputFormat(format);
  activeBands_ = 0;
  const double half = format ? format->SamplesPerSec() / 2.0 : 0.0;
  // The centres ascend, so the count also marks where the usable bands end: at 22050 Hz the first
  // 9 lie below 11025.
  for (double centre : kCentres) {
    if (centre < half) ++activeBands_;
  }
  memory_.assign(static_cast<size_t>(format ? format->Channels() : 0) * kBands, Memory{0, 0, 0, 0});
}

// The centre must lie below half the rate, where the tangent is still finite. The lower band edge
// for quality 3 is about 0.847 of the centre. A gain of 1 makes the numerator equal the
// denominator, so the band passes its input unchanged.
EqualizerEngine::Coefficients EqualizerEngine::Design(double rate, double centre, double gain) {
  const double pi = std::acos(-1.0);
  const double k = std::tan(pi * centre / rate);
  const double q = kQuality;
  const double wl = std::tan(pi * centre * (std::sqrt(1 / (q * q) + 4) - 1 / q) / (2 * rate));
  const double wh = k * k / wl;
  const double qw = k / (wh - wl);
  const double n = 1 / (1 + k / qw + k * k);
  Coefficients c;
  c.a1 = (2 * (k * k - 1) * n);
  c.a2 = ((1 - k / qw + k * k) * n);
  c.b0 = ((1 + gain * k / qw + k * k) * n);
  c.b1 = c.a1;
  c.b2 = ((1 - gain * k / qw + k * k) * n);
  return c;
}

void EqualizerEngine::Process(void* data, DWORD frames) {
  if (!input_ || memory_.empty()) return;
  const double rate = input_->SamplesPerSec();
  Coefficients c[kBands];
  for (int band = 0; band < activeBands_; ++band) c[band] = Design(rate, kCentres[band], gains_[band]);
  const float level = level_;
  const WORD channels = input_->Channels();
  const size_t stride = static_cast<size_t>(channels) * inputBytes_;
  BYTE* bytes = static_cast<BYTE*>(data);
  for (WORD ch = 0; ch < channels; ++ch) {
    Memory* memory = &memory_[static_cast<size_t>(ch) * kBands];
    BYTE* at = bytes + static_cast<size_t>(ch) * inputBytes_;
    for (DWORD frame = 0; frame < frames; ++frame, at += stride) {
      double v = sample_forms::DecodeFloat(at, inputBytes_);
      for (int band = 0; band < activeBands_; ++band) {
        Memory& m = memory[band];
        const double y = c[band].b0 * v + c[band].b1 * m.x1 + c[band].b2 * m.x2 - c[band].a1 * m.y1 - c[band].a2 * m.y2;
        m.x2 = m.x1;
        m.x1 = v;
        m.y2 = m.y1;
        m.y1 = y;
        // The output of one band is the input of the next.
        v = y;
      }
      sample_forms::EncodeFloat(at, outputBytes_, static_cast<float>(v * level));
    }
  }
}
