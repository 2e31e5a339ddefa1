/*
 * Converts between what the track stores and what the panner's controls and text fields show; the
 * functions keep no state.
 */
#include "editor/tools/panner/panner_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

uint32_t SpeakersFromOutputMask(uint32_t mask) {
  return mask == kSpeakersAllMask ? kSpeakerBits : mask & kSpeakerBits;
}

uint32_t OutputMaskFromSpeakers(uint32_t speakers) {
  speakers &= kSpeakerBits;
  return speakers == kSpeakerBits ? kSpeakersAllMask : speakers;
}

int LevelToSlider(float level) {
  if (!(level == level)) return 0;
  const double v = std::clamp(static_cast<double>(level), -1e6, 1e6);
  // Adding half a slider step rounds positive levels to the nearest: 0.29f is slightly below 0.29,
  // so 28.999999 would truncate to 28, while 29.499999 gives 29. The clamp above keeps the product
  // inside an int.
  return static_cast<int>(v > 0 ? (v + 0.005) * 100 : v * 100);
}

int CutoffToSlider(const LfeCutoff& cutoff) {
  return cutoff.on ? std::clamp(cutoff.frequency, kCutoffLow, kCutoffHigh) : kCutoffOffSlider;
}

LfeCutoff CutoffFromSlider(int slider) {
  slider = std::clamp(slider, kCutoffOffSlider, kCutoffHigh);
  if (slider == kCutoffOffSlider) return LfeCutoff{kCutoffLow, false};
  return LfeCutoff{slider, true};
}

std::string CutoffText(const LfeCutoff& cutoff) {
  return cutoff.on ? std::to_string(CutoffToSlider(cutoff)) : "OFF";
}

LfeCutoff CutoffFromText(const std::string& text) {
  if (text == "OFF") return LfeCutoff{kCutoffLow, false};
  // The fraction is cut off and the slider's range applied: "95.7" gives 95, and text without a
  // number reads as 0 and gives off.
  return CutoffFromSlider(static_cast<int>(std::clamp(std::atof(text.c_str()), -1e6, 1e6)));
}

std::string ValidateLevelText(const std::string& text, int maximum) {
  const double v = std::atof(text.c_str());
  if (v > maximum) return std::to_string(maximum);
  if (!(v > 0)) return "0";
  return text;
}

std::string ValidateCutoffText(const std::string& text) {
  if (text == "OFF") return text;
  const double v = std::atof(text.c_str());
  if (v > kCutoffHigh) return std::to_string(kCutoffHigh);
  // The negated test also sends text without a number to "OFF". "130" was already cut to "120"
  // above, and "75" becomes "OFF" here.
  if (!(v >= kCutoffLow)) return "OFF";
  return text;
}

int LevelTextToSlider(const std::string& text) {
  return static_cast<int>(std::clamp(std::atof(text.c_str()), 0.0, 1e6));
}
