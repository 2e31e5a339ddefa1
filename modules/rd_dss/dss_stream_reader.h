// The DSS reader "VNDSSR  ": the decoded sound of a DSS dictation file as 16-bit mono PCM, its
// length from the library, and a DSS writer container preset with the file's mode and job number.
#pragma once

#include "modules/rd_dss/dss_decoder_file.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/stream_reader_base.h"

inline constexpr StreamId kClassDssReader("VNDSSR  ");
inline constexpr StreamId kClassDssReaderSettings("VNDSSWC ");

namespace dss_text {
LocalizedString& Filter();
}  // namespace dss_text

class DssStreamReader final : public StreamReaderBase {
 public:
  DssStreamReader() = default;

  HRESULT CreateWriterSettings(IStreamObject** out) override;

 protected:
  StreamId ClassId() const override { return kClassDssReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat&) const override { return true; }
  std::string FileTypeName() override { return "Olympus DSS File"; }
  StreamId WriterSettingsClass() const override { return kClassDssReaderSettings; }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  DssDecoderFile* Decoder() const { return static_cast<DssDecoderFile*>(Parser()); }
};
