// A reader over a DecodedSoundFile: it reads through the decoder hook, which takes what the decode
// gives rather than the size the file tells, and converts to the chosen output format.
#pragma once

#include <vector>

#include "common/wave/sample_converter.h"
#include "modules/pcm_reader/decoded_sound_file.h"
#include "modules/skeleton/stream_reader_base.h"

class DecodedSoundReader : public StreamReaderBase {
 protected:
  DecodedSoundReader() = default;

  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return Parser() != nullptr; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;

  DecodedSoundFile* File() const { return static_cast<DecodedSoundFile*>(Parser()); }

 private:
  SampleConverter converter_;
  std::vector<BYTE> decoded_;
};
