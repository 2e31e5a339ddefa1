// The WAV writer's settings container "VNMAVWC ": the format to write (PCM, float, the extensible
// header or a coded format of the compression manager) and the choice of extensible headers for
// wide formats, kept in the profile section "WaveWriter".
#pragma once

#include "modules/skeleton/writer_settings.h"

inline constexpr StreamId kClassWaveWriter("VNWAVW  ");
inline constexpr StreamId kClassWaveSettings("VNMAVWC ");

class WaveSettings final : public WriterSettingsContainer {
 public:
  static constexpr DWORD kRates[15] = {8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
                                       48000, 64000, 88200, 96000, 128000, 176400, 192000};
  static constexpr DWORD kBitDepths[5] = {8, 16, 20, 24, 32};
  static constexpr DWORD kChannelChoices[2] = {1, 2};

  WaveSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG GetDefaultExtension(char* buffer, LONG length) override;
  LONG GetDescription(char* buffer, DWORD length) override;
  LONG IsFormatSupported(DWORD, DWORD, DWORD) override { return 1; }
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;

  LONG ExtensibleChoice() const { return extensible_; }
  void SetExtensibleChoice(LONG choice) { extensible_ = choice; }
  // The one-line description of a format; false when the manager can't describe a coded one.
  static bool Describe(const WaveFormat& format, const std::vector<BYTE>& bytes, std::string* text);

 protected:
  StreamId ClassId() const override { return kClassWaveSettings; }
  const char* Section() const override { return "WaveWriter"; }
  const char* ProfileValue() const override { return "WaveType"; }
  const char* FormatKey() const override { return "Wave_Format"; }
  StreamId WriterClassId() const override { return kClassWaveWriter; }
  const char* Extension() const override { return "wav"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override;
  std::span<const DWORD> Rates() const override { return kRates; }
  std::span<const DWORD> BitDepths() const override { return kBitDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  LONG extensible_ = 0;
};
