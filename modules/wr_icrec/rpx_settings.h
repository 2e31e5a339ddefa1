// The IC recorder writer's settings container "VNRPXWC ": the recording type, kept in the profile
// section "RpxWriter" as it is stored (36, 40, 42 or 44 when it is one of the four).
#pragma once

#include "modules/skeleton/writer_settings.h"

// Ids are eight characters long, filled up with spaces; the spaces are part of the id.
inline constexpr StreamId kClassRpxWriter("VNRPXW  ");
inline constexpr StreamId kClassRpxSettings("VNRPXWC ");

class RpxWriterSettings final : public WriterSettingsContainer {
 public:
  static constexpr DWORD kRates[3] = {8000, 16000, 44100};
  static constexpr DWORD kBitDepths[1] = {16};
  static constexpr DWORD kChannelChoices[2] = {1, 2};
  // Used for a new container and for a profile section without a stored type.
  static constexpr LONG kDefaultType = 36;

  RpxWriterSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  DWORD GetBitRate() override;
  // Accepts any format because the writer asks the stream before it for the PCM it needs when it
  // opens the file.
  LONG IsFormatSupported(DWORD, DWORD, DWORD) override { return 1; }
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // Can hold a code outside the four after a load from the profile, so look it up with
  // FindRecordingType before relying on it.
  LONG recordingType = kDefaultType;

 protected:
  StreamId ClassId() const override { return kClassRpxSettings; }
  const char* Section() const override { return "RpxWriter"; }
  const char* ProfileValue() const override { return ""; }
  const char* FormatKey() const override { return ""; }
  StreamId WriterClassId() const override { return kClassRpxWriter; }
  const char* Extension() const override { return "kvr"; }
  std::string Description() const override;
  // Returns a new object made with the private copy constructor below.
  WriterSettingsContainer* NewCopy() const override { return new RpxWriterSettings(*this); }
  std::span<const DWORD> Rates() const override { return kRates; }
  std::span<const DWORD> BitDepths() const override { return kBitDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  // The base part is built afresh and not copied from the original. A field added to this class
  // must be added to this list as well, or copies will lose it.
  RpxWriterSettings(const RpxWriterSettings& other) : WriterSettingsContainer(), recordingType(other.recordingType) {}
};
