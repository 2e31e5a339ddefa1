// The video sound reader "VNVIDR  ": the sound of video files (AVI, QuickTime, MPEG program and
// system streams, MP4, DV) as FFmpeg decodes it, or silence of the video's length for a video
// without sound. It writes no file type of its own.
#pragma once

#include "common/wave/sample_converter.h"
#include "modules/rd_video/video_sound_file.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/stream_reader_base.h"

inline constexpr StreamId kClassVideoSoundReader("VNVIDR  ");

namespace video_text {
LocalizedString& Filter();
}  // namespace video_text

class VideoSoundReader final : public StreamReaderBase {
 public:
  VideoSoundReader() = default;

  HRESULT CreateWriterSettings(IStreamObject** out) override;

 protected:
  StreamId ClassId() const override { return kClassVideoSoundReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  // Read through the decoder hook, which takes what the decode gives rather than the size told.
  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return Parser() != nullptr; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;
  std::string FormatNameText() override { return File() ? File()->Codec() : std::string(); }
  std::string FileTypeName() override { return "Video File"; }
  StreamId WriterSettingsClass() const override { return StreamId(); }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  VideoSoundFile* File() const { return static_cast<VideoSoundFile*>(Parser()); }

  SampleConverter converter_;
  std::vector<BYTE> decoded_;
};
