// The Windows Media writer's settings container "VNWMAWC ": the codec and format of the catalogue
// (or a system profile), kept in the profile section "WMWriter" with the chosen format's media
// type as "MediaType".
#pragma once

#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/writer_settings.h"
#include "modules/wr_wma/wma_catalogue.h"

inline constexpr StreamId kClassWmaWriter("VNWMAW  ");
inline constexpr StreamId kClassWmaSettings("VNWMAWC ");

namespace wma_text {
LocalizedString* const* All(size_t* count);
}  // namespace wma_text

class WmaWriterSettings final : public WriterSettingsContainer {
 public:
  static constexpr DWORD kRates[11] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};
  static constexpr DWORD kBitDepths[2] = {16, 24};
  static constexpr DWORD kChannelChoices[2] = {1, 2};
  static constexpr LONG kDefaultBitrate = 128016;

  WmaWriterSettings();

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  DWORD GetBitRate() override { return static_cast<DWORD>(bitrate); }
  LONG GetDefaultExtension(char* buffer, LONG length) override;
  LONG IsFormatSupported(DWORD, DWORD, DWORD) override { return 1; }
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  bool HasFormat() const { return wma_catalogue::Format(codec, format) != nullptr; }
  bool HasProfile() const { return profileId != GUID{}; }
  // Codec, format and the values of the format's entry.
  void Choose(LONG codecIndex, LONG formatIndex);
  // The standard codec and its exact format for the stored values, else its first format.
  void ChooseStandard();

  LONG sampleRate = 44100;
  LONG channels = 2;
  LONG bitrate = kDefaultBitrate;
  LONG bits = 16;
  bool vbr = false;
  bool twoPass = false;
  LONG codec = -1;
  LONG format = -1;
  GUID profileId{};

 protected:
  StreamId ClassId() const override { return kClassWmaSettings; }
  const char* Section() const override { return "WMWriter"; }
  const char* ProfileValue() const override { return "MediaType"; }
  const char* FormatKey() const override { return ""; }
  StreamId WriterClassId() const override { return kClassWmaWriter; }
  const char* Extension() const override { return "wma"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override { return new WmaWriterSettings(*this); }
  std::span<const DWORD> Rates() const override { return kRates; }
  std::span<const DWORD> BitDepths() const override { return kBitDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  WmaWriterSettings(const WmaWriterSettings& other);
  LONG* IntField(const std::string& key);
};
