// The settings block's defaults and its bytes: written and read field by field, little-endian.
#pragma once

#include <span>

#include "filters/helixencoder/helix_encoder_interface.h"

// The names of the modes, codecs and ratings, by their numbers: in the description text and the page.
inline const char* const kAudioModeNames[] = {"Music", "Voice"};
inline const char* const kVideoModeNames[] = {"Normal Motion Video", "Sharpest Image", "Smoothest Motion", "Slide Show"};
inline const char* const kCodecNames[] = {"RealVideo 8", "RealVideo 9", "RealVideo 10"};
inline const char* const kRatingNames[] = {"Not Rated",
                                           "All Ages",
                                           "Older Children",
                                           "Younger Teens",
                                           "Older Teens (15 & up)",
                                           "Adult Supervision Recommended",
                                           "Adults Only"};

// Zero, keep-aspect-ratio set, every audience entry -1.
void SetDefaultSettings(HelixEncoderSettings* block);
void WriteSettings(const HelixEncoderSettings& block, std::span<BYTE, sizeof(HelixEncoderSettings)> out);
// False, with `block` untouched, for bytes of another size, texts that do not end within their
// 256 bytes, or modes, codec or rating outside their ranges.
bool ReadSettings(std::span<const BYTE> bytes, HelixEncoderSettings* block);
