// The layer II reader "VNMP2R  ": MPEG audio layer II files (".mp2") through the program's own
// decoder, as 16-bit PCM. The save road writes the type through the layer II encoder filter.
#pragma once

#include "modules/pcm_reader/decoded_sound_reader.h"
#include "modules/rd_mp2/mp2_sound_file.h"
#include "modules/skeleton/localized_string.h"

inline constexpr StreamId kClassMp2Reader("VNMP2R  ");

namespace mp2_text {
LocalizedString& Filter();
}  // namespace mp2_text

class Mp2SoundReader final : public DecodedSoundReader {
 public:
  Mp2SoundReader() = default;

  HRESULT CreateWriterSettings(IStreamObject** out) override {
    if (out) *out = nullptr;
    return -1;
  }

 protected:
  StreamId ClassId() const override { return kClassMp2Reader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::string FileTypeName() override { return "MPEG Audio Layer II File"; }
  StreamId WriterSettingsClass() const override { return StreamId(); }
  const char* WriterSettingsKey() const override { return ""; }
};
