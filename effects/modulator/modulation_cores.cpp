/*
 * Computes tremolo, ring modulation and vibrato one sample at a time. Constructors fill the wave
 * tables, Init sizes the state per channel, SetParameter turns control values into periods, depths
 * and steps, and Process advances one channel's oscillator with each call. Channels are numbered
 * from 1. Init comes before the vibrato's depth and rate, which are worked out from the line
 * length and sample rate it sets.
 */
#include "effects/modulator/modulation_cores.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979;

// The tremolo scale: the 32-bit float just above 0.0009, with which a frequency value of 10000
// gives the 10.0000004 Hz (a 4409-sample period at 44.1 kHz) the plug-in has always had.
constexpr float kTremoloScale = 0x1.d7dbf6p-11f;

// Out-of-range waves take the nearest table, -1 the first and 7 the last, so the lookup stays
// inside the four tables.
int WaveIndex(int32_t wave) { return wave < 0 ? 0 : wave > 3 ? 3 : wave; }

}  // namespace

// With the offsets of 1 and 10 Hz, a value of 10000 gives about 10 Hz for the tremolo and 10000 *
// 0.999 + 10 = 10000 Hz for the ring modulator.
AmplitudeModulationCore::AmplitudeModulationCore() : scales_{kTremoloScale, 0.999f} {
  for (int i = 0; i < kTableSize; ++i) {
    const auto k = static_cast<size_t>(i);
    tables_[0][k] = static_cast<float>(0.5 * std::sin(2 * kPi * i / kTableSize));
    tables_[1][k] = i < 512 ? 0.5f : -0.5f;
    tables_[2][k] = static_cast<float>(i) / 1024.0f - 0.5f;
    tables_[3][k] = i < 512 ? static_cast<float>(i) / -511.0f + 0.5f : static_cast<float>(i - 511) / 511.0f - 0.5f;
  }
}

int AmplitudeModulationCore::Init(int channels, int sampleRate) {
  if (channels < 1 || sampleRate < 1) return 0;
  std::vector<int32_t> counters;
  try {
    counters.assign(static_cast<size_t>(channels), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Nothing is replaced until the allocation has succeeded, so a failed Init leaves the earlier
  // state whole.
  counters_ = std::move(counters);
  channels_ = channels;
  sampleRate_ = sampleRate;
  // Keeps the ring modulator's top just below a third of a low sample rate: at 22050 the scale is
  // 7340 / 10001, and a value of 10000 gives about 7349 Hz.
  if (sampleRate <= 30000) scales_[1] = static_cast<float>((sampleRate / 3 - 10) / 10001.0);
  Recompute();
  return 1;
}

void AmplitudeModulationCore::Recompute() {
  // Only the two amplitude modes have frequencies; the vibrato's mode counts as the ring's.
  const size_t mode = mode_ <= 0 ? 0 : 1;
  const double frequency = static_cast<double>(frequencyValue_) * scales_[mode] + offsets_[mode];
  frequency_ = static_cast<float>(frequency);
  const auto ms = static_cast<float>(1000.0 / frequency);
  // Process divides by the period, so it must never be 0.
  period_ = std::max(static_cast<int32_t>(MsToSamples(ms)), 1);
  for (int32_t& p : counters_)
    if (p >= period_) p = 0;
}

int AmplitudeModulationCore::SetParameter(int type, float value) {
  switch (type) {
    case 0:
      depth_ = value;
      break;
    case 1:
      mode_ = static_cast<int32_t>(std::trunc(value));
      Recompute();
      break;
    case 2:
      frequencyValue_ = value;
      Recompute();
      break;
    case 3:
      wave_ = static_cast<int32_t>(std::trunc(value));
      break;
    default:
      break;
  }
  return 1;
}

void AmplitudeModulationCore::Process(const float* in, float* out, int channel) {
  int32_t& p = counters_[static_cast<size_t>(channel - 1)];
  // The counter may be left equal to the period, and this brings it back to 0. With a period of 4
  // the positions used are 0, 1, 2, 3, then 0 again.
  if (p >= period_) p -= period_;
  // Maps the position to a table entry, such as 2204 of 4409 to 511. The product is 64-bit because
  // a long period times 1024 can exceed 32 bits.
  const float entry = tables_[static_cast<size_t>(WaveIndex(wave_))][static_cast<size_t>(static_cast<int64_t>(p) * kTableSize / period_)];
  *out = ((entry - 0.5f) * depth_ + 1.0f) * *in;
  if (++p > period_) p = 0;
}

// These waves run from 0 to 1, not around zero, because an entry scales a delay, which can't be
// negative.
VibratoCore::VibratoCore() {
  for (int i = 0; i < kTableSize; ++i) {
    const auto k = static_cast<size_t>(i);
    tables_[0][k] = static_cast<float>((1 - std::cos(2 * kPi * i / kTableSize)) * 0.5);
    tables_[1][k] = i < 512 ? 1.0f : 0.0f;
    tables_[2][k] = static_cast<float>(i) / 1024.0f;
    tables_[3][k] = i < 512 ? static_cast<float>(i) / 512.0f : static_cast<float>(1023 - 2 * (i - 512)) / 1024.0f;
  }
}

int VibratoCore::Init(int channels, int sampleRate) {
  if (channels < 1 || sampleRate < 1) return 0;
  channels_ = channels;
  sampleRate_ = sampleRate;
  const int length = std::max(static_cast<int>(MsToSamples(10)), 1);
  try {
    writes_.assign(static_cast<size_t>(channels), 0);
    lines_.assign(static_cast<size_t>(channels) * static_cast<size_t>(length), 0.0f);
    phases_.assign(static_cast<size_t>(channels), 0.0);
  } catch (const std::bad_alloc&) {
    channels_ = 0;
    return 0;
  }
  length_ = length;
  return 1;
}

int VibratoCore::SetParameter(int type, float value) {
  switch (type) {
    case 0:
      // The depth is kept in samples: 0.5 on a 441-sample line gives 220. At zero depth the phases
      // restart, so the next vibrato begins at the wave's start.
      depth_ = value * static_cast<float>(length_ - 1);
      if (depth_ == 0.0f) std::fill(phases_.begin(), phases_.end(), 0.0);
      break;
    case 2:
      // Table entries per sample. A value of 1 gives 20 * 2048 / 44100, about 0.93, which is 40
      // turns of 1024 entries a second.
      step_ = (static_cast<double>(value) * 19.5 + 0.5) * 2048.0 / sampleRate_;
      break;
    case 3:
      wave_ = static_cast<int32_t>(std::trunc(value));
      break;
    default:
      break;
  }
  return 1;
}

void VibratoCore::Process(const float* in, float* out, int channel) {
  const auto c = static_cast<size_t>(channel - 1);
  double& phase = phases_[c];
  phase += step_;
  if (phase >= kTableSize) phase -= kTableSize;
  const auto index = std::min(static_cast<size_t>(phase), static_cast<size_t>(kTableSize - 1));
  const int m = std::clamp(static_cast<int>(depth_ * tables_[static_cast<size_t>(WaveIndex(wave_))][index]), 0, length_ - 1);
  int32_t& w = writes_[c];
  int r = w + length_ - m;
  if (r >= length_) r -= length_;
  float* line = &lines_[c * static_cast<size_t>(length_)];
  // The write comes before the read because a delay of 0 reads this very slot. The longest delay,
  // length_ - 1, reads the next slot, which holds the oldest sample.
  line[w] = *in;
  *out = line[r];
  if (++w == length_) w = 0;
}
