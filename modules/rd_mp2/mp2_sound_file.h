// The layer II reader's file object "VNMP2FIL": an MPEG audio layer II file decoded by the
// program's own layer II decoder into 16-bit PCM.
#pragma once

#include <memory>

#include "common/mp2/mp2_frame_decoder.h"
#include "modules/pcm_reader/decoded_sound_file.h"

inline constexpr StreamId kClassMp2SoundFile("VNMP2FIL");

class Mp2SoundFile final : public DecodedSoundFile {
 public:
  Mp2SoundFile() = default;

 protected:
  StreamId ClassId() const override { return kClassMp2SoundFile; }
  // A file that starts with no decodable layer II frame raises VLS_E_UNSUPPORTED_FORMAT.
  void OpenDecoder(const std::string& path, bool first, WaveFormat* format, uint64_t* frames) override;
  void CloseDecoder() override { decoder_.reset(); }
  size_t Decode(uint8_t* out, size_t bytes) override;

 private:
  std::unique_ptr<Mp2FrameDecoder> decoder_;
  std::vector<uint8_t> frame_;
  size_t frameUsed_ = 0;
};
