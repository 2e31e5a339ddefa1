/*
 * Computes reverberation one sample of one channel at a time, each channel keeping its own delay
 * lines and filters. Init must come first: it builds the channels and stores the rate from which
 * delays are derived. SetParameter then stores lengths and gains, and its type 0 turns them into
 * delays through LoadTables and Recompute, so it has to follow any change of length, early time or
 * spread. Process reads the resulting lines together with the stored gains.
 */
#include "effects/reverb/reverb_core.h"

#include <cmath>
#include <new>

namespace {

struct ReflectionTable {
  float feedbackMs[3];
  float allPassMs[3];
  float allPassGains[3];
  float innerGains[3];
  float tapMs[4];
  float tapDb[4];
};

// Indexed by reflection type. Rows 0 and 1 differ only in their taps, as do rows 2 and 3, whose
// feedback sections are nearly twice as long.
constexpr ReflectionTable kTables[4] = {
    {{50, 45, 41}, {18, 15, 11}, {0.8f, 0.79f, 0.76f}, {0.52f, 0.54f, 0.58f}, {21, 39, 44, 51}, {-3, -3, -6, -9}},
    {{50, 45, 41}, {18, 15, 11}, {0.8f, 0.79f, 0.76f}, {0.52f, 0.54f, 0.58f}, {24, 49, 64, 71}, {-6, -8, -11, -15}},
    {{93, 87, 79}, {18, 15, 11}, {0.78f, 0.76f, 0.66f}, {0.61f, 0.59f, 0.55f}, {32, 58, 72, 79}, {-12, -15, -21, -24}},
    {{93, 87, 79}, {18, 15, 11}, {0.78f, 0.76f, 0.66f}, {0.61f, 0.59f, 0.55f}, {52, 68, 78, 92}, {-12, -15, -21, -24}},
};

}  // namespace

// Builds the new channels aside, so a refused argument or failed allocation leaves the old ones in
// place. Fresh channels carry no table delays until type 0 is set again.
int ReverbCore::Init(int channels, int sampleRate) {
  if (channels < 1 || sampleRate < 1) return 0;
  std::vector<Channel> fresh;
  try {
    fresh.resize(static_cast<size_t>(channels));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  perChannel_ = std::move(fresh);
  channels_ = channels;
  sampleRate_ = sampleRate;
  // The filters take a fraction of half the rate: 500 / 22050 = 0.023 at 44100 Hz. Below 2000 Hz
  // the 1000 Hz edge would exceed 1, so low rates use fixed fractions.
  const bool fixed = sampleRate < 5000;
  const float half = static_cast<float>(sampleRate * 0.5);
  for (Channel& ch : perChannel_) {
    ch.low500.Design(fixed ? 0.3f : 500.0f / half);
    ch.low1000.Design(fixed ? 0.6f : 1000.0f / half);
    ch.high500.Design(fixed ? 0.3f : 500.0f / half);
    ch.high1000.Design(fixed ? 0.6f : 1000.0f / half);
  }
  return 1;
}

void ReverbCore::LoadTables(int type) {
  if (type < 0 || type > 3) return;
  const ReflectionTable& t = kTables[type];
  // Feedback and tap times stay in milliseconds because Recompute still adds the spread; the
  // all-pass times have no spread and become samples here.
  for (size_t k = 0; k < 3; ++k) {
    feedbackMs_[k] = t.feedbackMs[k];
    allPassSamples_[k] = MsToSamples(t.allPassMs[k]);
    allPassGains_[k] = t.allPassGains[k];
    innerGains_[k] = t.innerGains[k];
  }
  for (size_t k = 0; k < 4; ++k) {
    tapMs_[k] = t.tapMs[k];
    const float g = DbToLinear(t.tapDb[k]);
    tapGains_[k] = k % 2 ? -g : g;
  }
  tablesLoaded_ = true;
}

// A quieter wet gain lengthens the time: at 0.1 (-20 dB) db is 10, so 1500 ms becomes 30 / 10 *
// 1500 = 4500 ms. At -30 dB or less the result is 0, which also keeps the divisor positive.
float ReverbCore::EffectiveTimeMs() const {
  const float db = LinearToDb(wet_) + 30.0f;
  if (!(db > 0.0f)) return 0.0f;
  const float t = 30.0f / db * static_cast<float>(lengthMs_);
  return t < 0.0f ? 0.0f : t;
}

bool ReverbCore::Recompute() {
  const float timeSamples = MsToSamples(EffectiveTimeMs());
  // With spread 5, h is 2: channel index 1 gets taps moved by +2, -2, +2, -2 ms and feedback
  // sections 5 ms longer. The pattern repeats every three channels.
  const int h = spreadMs_ >> 1;
  bool ok = true;
  for (size_t i = 0; i < perChannel_.size(); ++i) {
    Channel& ch = perChannel_[i];
    const int c = static_cast<int>(i % 3);
    const float hc = static_cast<float>(h * c);
    // The &= does not short-circuit, so one line that fails to grow does not keep the others from
    // being set.
    ok &= ch.taps[0].SetParameter(1, MsToSamples(tapMs_[0] + hc));
    ok &= ch.taps[1].SetParameter(1, MsToSamples(tapMs_[1] - hc));
    ok &= ch.taps[2].SetParameter(1, MsToSamples(tapMs_[2] + hc));
    ok &= ch.taps[3].SetParameter(1, MsToSamples(tapMs_[3] - hc));
    for (size_t k = 0; k < 3; ++k) {
      ok &= ch.allPasses[k].SetParameter(0, allPassSamples_[k]);
      ch.allPasses[k].SetParameter(1, allPassGains_[k]);
      ch.feedback[k].SetParameter(2, innerGains_[k]);
    }
    for (size_t k = 0; k < 3; ++k) {
      ok &= ch.feedback[k].SetParameter(0, MsToSamples(feedbackMs_[k] + static_cast<float>(c * spreadMs_)));
      ch.feedback[k].SetParameter(1, timeSamples);
    }
    ok &= ch.preDelay.SetParameter(1, MsToSamples(static_cast<float>(earlyMs_)));
  }
  return ok;
}

int ReverbCore::SetParameter(int type, float value) {
  const auto n = static_cast<int32_t>(std::trunc(value));
  switch (type) {
    case 0:
      // An unknown type is still stored and reported by GetParameter, though the tables stay as
      // they were.
      type_ = n;
      LoadTables(n);
      return Recompute() ? 1 : 0;
    case 1: lengthMs_ = n; break;
    case 2: earlyMs_ = n; break;
    case 3: spreadMs_ = n; break;
    case 4: dry_ = value; break;
    case 5: wet_ = value; break;
    case 6: lowGain_ = value; break;
    case 7: middleGain_ = value; break;
    case 8: highGain_ = value; break;
    default: break;
  }
  return 1;
}

int ReverbCore::GetParameter(int type, float* value) {
  switch (type) {
    case 0: *value = static_cast<float>(type_); break;
    case 1: *value = static_cast<float>(lengthMs_); break;
    case 2: *value = static_cast<float>(earlyMs_); break;
    case 3: *value = static_cast<float>(spreadMs_); break;
    case 4: *value = dry_; break;
    case 5: *value = wet_; break;
    case 6: *value = lowGain_; break;
    case 7: *value = middleGain_; break;
    case 8: *value = highGain_; break;
    default: break;
  }
  return 1;
}

void ReverbCore::Process(const float* in, float* out, int channel) {
  // Channels count from 1 here but from 0 in perChannel_.
  Channel& ch = perChannel_[static_cast<size_t>(channel - 1)];
  const float x = *in;
  const float t1 = ch.taps[0].Step(x) * tapGains_[0];
  const float t2 = ch.taps[1].Step(x) * tapGains_[1];
  const float t3 = ch.taps[2].Step(x) * tapGains_[2];
  const float t4 = ch.taps[3].Step(x) * tapGains_[3];
  const float c1 = ch.feedback[0].Process(x);
  const float c2 = ch.feedback[1].Process(x);
  const float c3 = ch.feedback[2].Process(x);
  const float sa = ch.allPasses[0].Process(c1 + t1 + t2);
  const float sb = ch.allPasses[1].Process(c2 + t2 + t3);
  const float sc = ch.allPasses[2].Process(c3 + t3 + t4);
  const float r = t1 + t2 + t3 + t4 + ch.preDelay.Step(sa + sb + sc);
  const float low = ch.low500.Process(r);
  // The middle band is what passes both filters, roughly 500 to 1000 Hz.
  const float middle = ch.high500.Process(ch.low1000.Process(r));
  const float high = ch.high1000.Process(r);
  *out = dry_ * x + wet_ * (lowGain_ * low + middleGain_ * middle + highGain_ * high);
}
