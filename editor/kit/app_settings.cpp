/*
 * Moves the application's defaults between the "Settings" section and an AppDefaults.
 * LoadAppSettings fills the structure, putting the default in place of a ranged value that falls
 * outside its limits, and SaveAppSettings writes fields back under the same names. The frame rate
 * and the channel order have checks of their own, and GetChannelDisplayOrder goes to the settings
 * itself for the user's order.
 */
#include "editor/kit/app_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings/settings_values.h"
#include "kernel/byte_reader.h"

namespace {

LONG ReadInt(const char* name, LONG defaultValue) { return ReadSettingInt(kSettingsSection, name, defaultValue); }
void WriteInt(const char* name, LONG value) { WriteSettingInt(kSettingsSection, name, value); }

// Substitutes instead of clamping: a sample rate of 500 with the range 2000 to 192000 gives 44100,
// not 2000.
LONG InRange(LONG value, LONG low, LONG high, LONG otherwise) { return value >= low && value <= high ? value : otherwise; }

void SetBit(DWORD& bits, DWORD bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }

}  // namespace

void GetChannelDisplayOrder(int preset, int order[6]) {
  // Each row must hold 0 to 5 once, since these are copied without the check that a stored order
  // gets.
  static constexpr int kPresets[3][6] = {{0, 1, 2, 3, 4, 5}, {0, 2, 1, 4, 5, 3}, {0, 1, 4, 5, 2, 3}};
  if (preset >= 0 && preset <= 2) {
    std::memcpy(order, kPresets[preset], sizeof(kPresets[preset]));
    return;
  }
  if (preset != 3) return;
  uint8_t bytes[24];
  DWORD size = sizeof(bytes);
  if (ReadSettingBinary(kSettingsSection, "MultiChannelViewUserDef", nullptr, bytes, &size) != sizeof(bytes)) {
    std::memcpy(order, kPresets[0], sizeof(kPresets[0]));
    return;
  }
  int stored[6];
  const vs::kernel::ByteReader words(bytes);
  // Word i starts at byte 4 * i, so the sixth covers bytes 20 to 23, the last of the 24.
  for (int i = 0; i < 6; ++i) stored[i] = words.I32At(4 * i);
  // The views index channels by these numbers: a damaged order gives preset 0's.
  std::memcpy(order, IsDisplayOrder(stored) ? stored : kPresets[0], sizeof(stored));
}

bool IsDisplayOrder(const int order[6]) {
  bool seen[6] = {};
  for (int i = 0; i < 6; ++i) {
    // The range tests must come before `seen` is indexed. Six entries without a repeat fill all
    // six places, so no further count is needed: {0, 1, 2, 3, 4, 4} fails at its last entry.
    if (order[i] < 0 || order[i] > 5 || seen[order[i]]) return false;
    seen[order[i]] = true;
  }
  return true;
}

double ParseUnitFrames(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  // `end == start` means no number was found, and the negated comparison also turns away NaN.
  // Trailing text is ignored: "25 fps" gives 25.
  if (end == start || !(value > 0.0) || value > 1000.0) return 30.0;
  return value;
}

void LoadAppSettings(AppDefaults& d) {
  d.waveShowMode = static_cast<WORD>(InRange(ReadInt("WaveShowMode", 0), 0, 1, 0));
  d.previewLength = static_cast<int8_t>(InRange(ReadInt("PreviewLength", 3), 1, 10, 3));
  d.sampleRate = static_cast<DWORD>(InRange(ReadInt("DefaultSamplesPerSec", 44100), 2000, 192000, 44100));
  const LONG bits = InRange(ReadInt("DefaultBitsPerSample", 16), 8, 32, 16);
  // These depths are kept in 32-bit samples: 24 gives bitsPerSample 32 and validBits 24.
  if (bits == 20 || bits == 24) {
    d.bitsPerSample = 32;
    d.validBits = static_cast<WORD>(bits);
  } else {
    d.bitsPerSample = static_cast<WORD>(bits);
    d.validBits = 0;
  }
  d.recChannels = static_cast<WORD>(InRange(ReadInt("DefaultRecChannels", 1), 1, 2, 1));
  d.peakIndicate = static_cast<WORD>(InRange(ReadInt("PeakIndicate", 0), 0, 1, 0));
  const LONG unit = ReadInt("Unit", 0x80101);
  d.timeUnit = unit ? static_cast<DWORD>(unit) : 0x80101u;
  std::string text;
  ReadSettingString(kSettingsSection, "UnitFrames", "30.00", text);
  d.framesPerSecond = ParseUnitFrames(text);
  ReadSettingString(kSettingsSection, "VSTPath", "", d.vstPath);
  // A path too long is dropped whole, since a shortened one would name another folder.
  if (d.vstPath.size() >= MAX_PATH) d.vstPath.clear();
  const LONG channels = ReadInt("DefaultDataChannels", 1);
  d.dataChannels = static_cast<WORD>(channels == 1 || channels == 2 || channels == 6 ? channels : 1);
  d.documentType = static_cast<DWORD>(ReadInt("DefaultDocumentType", 0));
  // The lowest bit alone decides: a stored 3 shows the envelopes, a stored 2 hides them.
  SetBit(d.viewOptions, kViewVolumeEnvelopes, ReadInt("ShowVolEnv", 1) & 1);
  SetBit(d.viewOptions, kViewPanEnvelopesLR, ReadInt("ShowPanEnvLR", 1) & 1);
  SetBit(d.viewOptions, kViewPanEnvelopesFR, ReadInt("ShowPanEnvFR", 1) & 1);
  d.readAutomation = ReadInt("ReadAutomation", 1);
  d.writeAutomation = ReadInt("WriteAutomation", 1);
  d.mouseEdit = ReadInt("EnableMouseEdit", 1);
  LONG preset = ReadInt("MultiChannelViewPreset", 0);
  // GetChannelDisplayOrder would leave the old order in place for a preset outside 0 to 3.
  if (preset < 0 || preset > 3) preset = 0;
  GetChannelDisplayOrder(static_cast<int>(preset), d.channelOrder);
  d.showChannelLabel = ReadInt("ShowChannelLabel", 1);
}

void SaveAppSettings(const AppDefaults& d) {
  WriteInt("WaveShowMode", d.waveShowMode);
  WriteInt("PreviewLength", d.previewLength);
  WriteInt("DefaultSamplesPerSec", static_cast<LONG>(d.sampleRate));
  // Reverses the split made on loading: 32 with 24 valid bits is stored as 24, or the next load
  // would take it for plain 32.
  WriteInt("DefaultBitsPerSample", d.validBits ? d.validBits : d.bitsPerSample);
  WriteInt("DefaultRecChannels", d.recChannels);
  WriteInt("PeakIndicate", d.peakIndicate);
  WriteInt("Unit", static_cast<LONG>(d.timeUnit));
  char frames[64];
  // Six decimals, so 29.97 is stored as "29.970000", which ParseUnitFrames reads back.
  std::snprintf(frames, sizeof(frames), "%f", d.framesPerSecond);
  WriteSettingString(kSettingsSection, "UnitFrames", frames);
  WriteInt("DefaultDataChannels", d.dataChannels);
  WriteInt("DefaultDocumentType", static_cast<LONG>(d.documentType));
  WriteInt("ShowVolEnv", (d.viewOptions & kViewVolumeEnvelopes) ? 1 : 0);
  WriteInt("ShowPanEnvLR", (d.viewOptions & kViewPanEnvelopesLR) ? 1 : 0);
  WriteInt("ShowPanEnvFR", (d.viewOptions & kViewPanEnvelopesFR) ? 1 : 0);
  WriteInt("ReadAutomation", d.readAutomation);
  WriteInt("WriteAutomation", d.writeAutomation);
  WriteInt("ShowChannelLabel", d.showChannelLabel);
}
