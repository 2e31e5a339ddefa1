// The video sound reader "VNVIDR  ": the sound of video files (AVI, QuickTime, MPEG program and
// system streams, MP4, DV) as FFmpeg decodes it, or silence of the video's length for a video
// without sound. It writes no file type of its own.
#pragma once

#include "modules/pcm_reader/decoded_sound_reader.h"
#include "modules/rd_video/video_sound_file.h"
#include "modules/skeleton/localized_string.h"

inline constexpr StreamId kClassVideoSoundReader("VNVIDR  ");

namespace video_text {
LocalizedString& Filter();
}  // namespace video_text

class VideoSoundReader final : public DecodedSoundReader {
 public:
  VideoSoundReader() = default;

  // No writer of the system writes a video file's own type.
  HRESULT CreateWriterSettings(IStreamObject** out) override {
    if (out) *out = nullptr;
    return -1;
  }

 protected:
  StreamId ClassId() const override { return kClassVideoSoundReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::string FormatNameText() override { return Video() ? Video()->Codec() : std::string(); }
  std::string FileTypeName() override { return "Video File"; }
  StreamId WriterSettingsClass() const override { return StreamId(); }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  VideoSoundFile* Video() const { return static_cast<VideoSoundFile*>(Parser()); }
};
