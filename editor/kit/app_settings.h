// The document defaults and options the application object loads from "Settings" at start-up,
// checks against their ranges, and writes back at exit.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

inline constexpr char kSettingsSection[] = "Settings";

// View option bits.
inline constexpr DWORD kViewVolumeEnvelopes = 1u << 7;
inline constexpr DWORD kViewPanEnvelopesLR = 1u << 8;
inline constexpr DWORD kViewPanEnvelopesFR = 1u << 9;

struct AppDefaults {
  DWORD viewOptions = 0x5C;
  DWORD timeUnit = 0x80101;
  double framesPerSecond = 30.0;
  DWORD sampleRate = 44100;
  WORD bitsPerSample = 16;
  WORD validBits = 0;  // 0: the same as bitsPerSample
  DWORD documentType = 0;
  WORD recChannels = 1;
  WORD peakIndicate = 0;
  int8_t previewLength = 3;
  BYTE fixedByte = 10;      // no setting changes these two
  double fixedRatio = 0.5;
  WORD waveShowMode = 0;
  WORD dataChannels = 1;
  BOOL readAutomation = 0;
  BOOL writeAutomation = 0;
  BOOL mouseEdit = 1;
  BOOL showChannelLabel = 1;
  int channelOrder[6] = {0, 1, 2, 3, 4, 5};
  std::string vstPath;
};

// Reads every value of the table; an out-of-range value gives its default in memory only.
void LoadAppSettings(AppDefaults& defaults);
void SaveAppSettings(const AppDefaults& defaults);
// The display order of a 5.1 preset: 0..2 fixed, 3 the user's stored order (preset 0's when that
// isn't exactly 24 bytes); any other preset leaves `order` unchanged.
void GetChannelDisplayOrder(int preset, int order[6]);
// Each of the channels 0..5 once.
bool IsDisplayOrder(const int order[6]);
// "UnitFrames" text: greater than 0 and at most 1000, else 30.0.
double ParseUnitFrames(const std::string& text);
