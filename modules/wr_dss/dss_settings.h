// The DSS writer's settings container "VNDSSWC ": the recording form (1 standard play, 2 long
// play) and the job number the next file gets, kept in the profile section "DssWriter".
#pragma once

#include "modules/skeleton/writer_settings.h"

// Both names are padded with spaces to eight characters.
inline constexpr StreamId kClassDssWriter("VNDSSW  ");
inline constexpr StreamId kClassDssSettings("VNDSSWC ");

// Settings the writer reads when it opens a file and updates when a recording ends. A new setting
// has to be added to Persist, IsEqual and the copy constructor, or it is lost or ignored there.
class DssWriterSettings final : public WriterSettingsContainer {
 public:
  // Static storage keeps these arrays alive for the spans that Rates, BitDepths and ChannelChoices
  // return.
  static constexpr DWORD kRates[2] = {8000, 12000};
  static constexpr DWORD kBitDepths[1] = {16};
  static constexpr DWORD kChannelChoices[1] = {1};

  DssWriterSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  DWORD GetBitRate() override;
  LONG IsFormatSupported(DWORD rate, DWORD bits, DWORD channels) override;
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // The job number after `number`: never 0.
  static DWORD NextJobNumber(DWORD number) { return number + 1 == 0 ? 1 : number + 1; }

  LONG form = 1;
  // NextJobNumber steps from 0xFFFFFFFF to 1, skipping 0.
  DWORD jobNumber = 1;

 protected:
  StreamId ClassId() const override { return kClassDssSettings; }
  const char* Section() const override { return "DssWriter"; }
  const char* ProfileValue() const override { return ""; }
  const char* FormatKey() const override { return ""; }
  StreamId WriterClassId() const override { return kClassDssWriter; }
  const char* Extension() const override { return "dss"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override { return new DssWriterSettings(*this); }
  std::span<const DWORD> Rates() const override { return kRates; }
  std::span<const DWORD> BitDepths() const override { return kBitDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  // Private, so outside code copies through NewCopy. The base is built afresh and not copied from
  // `other`; only the form and the job number carry over.
  DssWriterSettings(const DssWriterSettings& other)
      : WriterSettingsContainer(), form(other.form), jobNumber(other.jobNumber) {}
};
