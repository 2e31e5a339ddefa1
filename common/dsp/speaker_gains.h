// The speaker-gain law of the mixers: how a track's level, balances and speaker mask spread it over
// mono, stereo and 5.1 outputs. The project reader's and the engine's mixers share it.
#pragma once

#include "common/dsp/mix_params.h"
#include "kernel/types.h"

// 5.1 speakers in accumulator order; each one's speaker-mask bit is 1 << its index.
enum class Speaker { FrontLeft = 0, FrontRight, FrontCentre, LowFrequency, BackLeft, BackRight };
inline constexpr int kSurroundSpeakers = 6;
// A mask with this bit feeds every speaker.
inline constexpr DWORD kAllSpeakers = 0x80000000u;

struct StereoGains {
  float left;
  float right;
};

// One speaker's gain in extended precision; 0 when the mask leaves the speaker out.
long double SurroundGain(const MixParams& params, DWORD mask, Speaker speaker);
// All six, rounded to floats, in accumulator order.
void SurroundGains(const MixParams& params, DWORD mask, float gains[kSurroundSpeakers]);
// The stereo outputs' balance law (front-rear, centre and low frequency play no part).
StereoGains StereoBalanceLaw(const MixParams& params);

float GainFrontLeft(const MixParams& params, DWORD mask);
float GainFrontRight(const MixParams& params, DWORD mask);
float GainFrontCentre(const MixParams& params, DWORD mask);
float GainLowFrequency(const MixParams& params, DWORD mask);
float GainBackLeft(const MixParams& params, DWORD mask);
float GainBackRight(const MixParams& params, DWORD mask);

// Weight of each channel of a stereo source in the low-frequency feed of a 5.1 mix: the filtered
// channels add at full weight, the unfiltered ones as their mean.
inline constexpr float StereoLowFrequencyWeight(bool lowPassOn) { return lowPassOn ? 1.0f : 0.5f; }
// Weight of each channel of a stereo source in the centre speaker: their mean.
inline constexpr float kStereoCentreWeight = 0.5f;
