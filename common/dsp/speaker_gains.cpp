/*
 * Turns a track's level and balances into one factor per output speaker. SurroundGain decides and
 * computes in long double, and the float functions below are roundings of its result. The stereo
 * law reuses the same left and right shares without a speaker mask.
 */
#include "common/dsp/speaker_gains.h"

namespace {

using Wide = long double;

// A balance only turns down the side it moves away from; the other keeps full weight. Nothing
// clamps, so shares stay within 0 to 1 only for balances from -1 to 1.
Wide LeftShare(Wide balance) { return balance >= 0 ? 1 - balance : 1; }
Wide RightShare(Wide balance) { return balance >= 0 ? 1 : 1 + balance; }
Wide FrontShare(Wide frontRear) { return frontRear >= 0 ? 1 : 1 + frontRear; }
Wide BackShare(Wide frontRear) { return frontRear >= 0 ? 1 - frontRear : 1; }

}  // namespace

long double SurroundGain(const MixParams& p, DWORD mask, Speaker speaker) {
  const DWORD bit = 1u << static_cast<int>(speaker);
  // Either bit is enough: kAllSpeakers overrides a missing speaker bit.
  if (!(mask & kAllSpeakers) && !(mask & bit)) return 0;
  const Wide v = p.level;
  const Wide balance = p.leftRight;
  const Wide frontRear = p.frontRear;
  switch (speaker) {
    case Speaker::FrontLeft:
      // With level 0.8, leftRight 0.25 and frontRear -0.5 this gives 0.75 x 0.5 x 0.8 = 0.3, while
      // BackLeft gives 0.75 x 1 x 0.8 = 0.6.
      return LeftShare(balance) * FrontShare(frontRear) * v;
    case Speaker::FrontRight:
      return RightShare(balance) * FrontShare(frontRear) * v;
    case Speaker::FrontCentre:
      return static_cast<Wide>(p.centre) * v;
    case Speaker::LowFrequency:
      return static_cast<Wide>(p.lowFrequency) * v;
    case Speaker::BackLeft:
      return LeftShare(balance) * BackShare(frontRear) * v;
    case Speaker::BackRight:
      return RightShare(balance) * BackShare(frontRear) * v;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

void SurroundGains(const MixParams& params, DWORD mask, float gains[kSurroundSpeakers]) {
  for (int i = 0; i < kSurroundSpeakers; ++i) {
    gains[i] = static_cast<float>(SurroundGain(params, mask, static_cast<Speaker>(i)));
  }
}

StereoGains StereoBalanceLaw(const MixParams& params) {
  const Wide v = params.level;
  return {static_cast<float>(v * LeftShare(params.leftRight)), static_cast<float>(v * RightShare(params.leftRight))};
}

float GainFrontLeft(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::FrontLeft)); }
float GainFrontRight(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::FrontRight)); }
float GainFrontCentre(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::FrontCentre)); }
float GainLowFrequency(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::LowFrequency)); }
float GainBackLeft(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::BackLeft)); }
float GainBackRight(const MixParams& p, DWORD mask) { return static_cast<float>(SurroundGain(p, mask, Speaker::BackRight)); }
