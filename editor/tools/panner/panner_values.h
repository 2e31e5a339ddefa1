// The surround panner's values as its controls show them: the speaker switches' channel mask, the
// level sliders and the LFE cutoff, and the texts typed into the value fields.
#pragma once

#include <cstdint>
#include <string>

// The six speakers' bits of a track's output mask; all six are stored as the "all channels" mask.
inline constexpr uint32_t kSpeakerBits = 0x3F;
inline constexpr uint32_t kSpeakersAllMask = 0x80000000u;

// The switches' view of a stored mask: "all channels" lights all six; other bits are not speakers.
uint32_t SpeakersFromOutputMask(uint32_t mask);
// What a switch pattern is stored as.
uint32_t OutputMaskFromSpeakers(uint32_t speakers);

// A level slider's position for a level (1.0 = 100).
int LevelToSlider(float level);

// The cutoff slider's value 79 stands for "off"; on, the slider shows the frequency.
inline constexpr int kCutoffOffSlider = 79;
inline constexpr int kCutoffLow = 80;
inline constexpr int kCutoffHigh = 120;
struct LfeCutoff {
  int frequency = kCutoffLow;
  bool on = false;
};
int CutoffToSlider(const LfeCutoff& cutoff);
LfeCutoff CutoffFromSlider(int slider);
// "OFF" or the frequency.
std::string CutoffText(const LfeCutoff& cutoff);
LfeCutoff CutoffFromText(const std::string& text);

// A typed value brought into its field's range, as the field then shows it.
std::string ValidateLevelText(const std::string& text, int maximum);
std::string ValidateCutoffText(const std::string& text);
// A validated level text's slider value.
int LevelTextToSlider(const std::string& text);
