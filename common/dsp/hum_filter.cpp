/*
 * Removes mains hum by running each channel through a chain of notches at multiples of a
 * fundamental, followed by a fixed low-pass. SetFormat and the setters feed Design, which computes
 * the sections; Process then chains the active ones, each with its own memory per channel. Detect
 * is separate: it only reads samples and reports whether 50 or 60 Hz is stronger, using the
 * transform size and bins that SetFormat chose.
 */
#include "common/dsp/hum_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

#include "common/dsp/complex_fft.h"

HumFilter::HumFilter() {
  for (int k = 0; k < kSections; ++k) frequencies_[k] = f0_ * static_cast<float>(k + 1);
  sections_.fill(Section{0, 0, 1, 0, 0, false});
  quality_.fill(0);
}

void HumFilter::SetFormat(const WaveFormat* format) {
  SetInputFormat(format);
  SetOutputFormat(format);
  const float rate = format ? static_cast<float>(format->SamplesPerSec()) : 0.0f;
  rate_ = std::clamp(rate, 2000.0f, 192000.0f);
  const LONG least = static_cast<LONG>(rate_ * 0.333333f);
  detectorSize_ = 65536;
  // Takes the first size above a third of the rate, which keeps the bins less than 3 Hz apart and
  // so 50 and 60 Hz in different bins. At 44100 Hz that is 16384 points, 2.69 Hz apart, with 50 Hz
  // in bin 19 and 60 Hz in bin 22.
  for (LONG size = 4096; size <= 65536; size *= 2) {
    if (size > least) {
      detectorSize_ = size;
      break;
    }
  }
  bin50_ = static_cast<LONG>(static_cast<double>(detectorSize_) / rate_ * 50 + 0.5);
  bin60_ = static_cast<LONG>(static_cast<double>(detectorSize_) / rate_ * 60 + 0.5);
  const size_t cells = static_cast<size_t>(format ? format->Channels() : 0) * kSections;
  // A changed channel count clears the whole memory; the same count keeps it, so a stream can go
  // on across the call.
  if (memory_.size() != cells) memory_.assign(cells, Memory{0, 0, 0, 0});
  Design();
}

void HumFilter::Design() {
  designed_ = true;
  const double pi = 3.14159265358979323846;
  const double rate = rate_;
  for (int k = 0; k < kSections; ++k) {
    // Quality grows with the harmonic's number, so all notches are about equally wide in hertz: at
    // width 5 the first has quality 100, which at 50 Hz is 0.5 Hz, and the second has 200 at 100
    // Hz, again 0.5 Hz.
    quality_[k] = static_cast<float>(1005 - width_) * 0.1f * static_cast<float>(k + 1);
  }
  for (int k = 0; k < kMaxNotches; ++k) {
    const double f = frequencies_[k];
    Section& s = sections_[k];
    // Harmonics at or above half the rate are left out, since the tangent below has its pole
    // there; a fundamental of 0 or less turns off every notch.
    s.active = k < notches_ && f > 0 && f < rate / 2;
    if (!s.active) continue;
    const double q = quality_[k];
    const double t = std::tan(pi * f / rate);
    // u is the warped lower edge of the notch and t * t / u the upper one, so w is the warped
    // bandwidth. The edges lie around f in equal ratio.
    const double u = std::tan((std::sqrt(1 / (q * q) + 4) - 1 / q) * pi * f / (2 * rate));
    const double w = t * t / u - u;
    const double a0 = 1 + w + t * t;
    s.a1 = 2 * (t * t - 1) / a0;
    s.a2 = (1 - w + t * t) / a0;
    s.b0 = (1 + t * t) / a0;
    s.b1 = 2 * (t * t - 1) / a0;
    s.b2 = (1 + t * t) / a0;
  }
  // Butterworth at 0.35 fs, prewarped: the same at every rate and width.
  Section& last = sections_[kFinal];
  const double t = std::tan(pi * 0.35);
  const double g = t * t;
  const double h = 1 + std::sqrt(2.0) * t + g;
  last.b0 = g / h;
  last.b1 = 2 * g / h;
  last.b2 = g / h;
  last.a1 = 2 * (g - 1) / h;
  last.a2 = (1 - std::sqrt(2.0) * t + g) / h;
  last.active = true;
}

void HumFilter::Reset() { std::fill(memory_.begin(), memory_.end(), Memory{0, 0, 0, 0}); }

void HumFilter::SetWidth(LONG width) {
  width = std::clamp<LONG>(width, 5, 1000);
  if (width == width_) return;
  width_ = width;
  Design();
  // Unlike the other setters, a new width also clears the memory, so filtering starts afresh.
  Reset();
}

void HumFilter::SetFundamental(float f0) {
  f0_ = f0;
  for (int k = 0; k < kSections; ++k) frequencies_[k] = f0 * static_cast<float>(k + 1);
  Design();
}

void HumFilter::SetNotches(int count) {
  notches_ = std::clamp(count, 1, kMaxNotches);
  // Before the first design the count is only stored; the next Design picks it up.
  if (designed_) Design();
}

void HumFilter::Process(void* data, DWORD frames) {
  if (!input_ || !designed_ || memory_.empty()) return;
  const WORD channels = static_cast<WORD>(memory_.size() / kSections);
  const size_t stride = static_cast<size_t>(channels) * inputBytes_;
  BYTE* bytes = static_cast<BYTE*>(data);
  Section active[kSections];
  int count = 0;
  int index[kSections];
  for (int k = 0; k < kSections; ++k) {
    // Packs the active sections together and keeps their original index, so that each finds its
    // own memory again. An inactive section's memory stays as it was.
    if (sections_[k].active) {
      index[count] = k;
      active[count++] = sections_[k];
    }
  }
  for (WORD ch = 0; ch < channels; ++ch) {
    Memory local[kSections];
    Memory* stored = &memory_[static_cast<size_t>(ch) * kSections];
    for (int i = 0; i < count; ++i) local[i] = stored[index[i]];
    BYTE* at = bytes + static_cast<size_t>(ch) * inputBytes_;
    for (DWORD frame = 0; frame < frames; ++frame, at += stride) {
      double v = sample_forms::DecodeFloat(at, inputBytes_);
      for (int i = 0; i < count; ++i) {
        const Section& s = active[i];
        Memory& m = local[i];
        const double y = s.b0 * v + s.b1 * m.x1 + s.b2 * m.x2 - s.a2 * m.y2 - s.a1 * m.y1;
        m.x2 = m.x1;
        m.x1 = v;
        m.y2 = m.y1;
        m.y1 = y;
        // Each section's output is the next one's input; the chain runs in double and is rounded
        // to float once, at the end.
        v = y;
      }
      sample_forms::EncodeFloat(at, outputBytes_, static_cast<float>(v));
    }
    for (int i = 0; i < count; ++i) {
      for (double* v : {&local[i].x2, &local[i].x1, &local[i].y2, &local[i].y1}) {
        if (std::fabs(*v) < 1e-10) *v = 0;
      }
      stored[index[i]] = local[i];
    }
  }
}

HRESULT HumFilter::Detect(const void* data, DWORD frames, LONG* mains) const {
  if (!mains) return E_POINTER;
  const size_t n = static_cast<size_t>(detectorSize_);
  // Zero-initialised, so input shorter than the transform is padded with silence. Only the first
  // channel is read, and frames past detectorSize_ are ignored.
  std::unique_ptr<std::complex<float>[]> values(new (std::nothrow) std::complex<float>[n]());
  if (!values) return E_OUTOFMEMORY;
  const WORD channels = input_ ? input_->Channels() : 1;
  const WORD bytes = inputBytes_;
  const BYTE* at = static_cast<const BYTE*>(data);
  const size_t stride = static_cast<size_t>(channels) * bytes;
  for (size_t j = 0; j < n && j < frames; ++j) {
    values[j] = std::complex<float>(sample_forms::DecodeFloat(at + j * stride, bytes), 0.0f);
  }
  Radix2Transform(values.get(), n, false);
  // 50 must be strictly stronger to win, so a tie, silence included, reports 60.
  const float p50 = std::norm(values[bin50_]);
  const float p60 = std::norm(values[bin60_]);
  *mains = p50 > p60 ? 50 : 60;
  return S_OK;
}
