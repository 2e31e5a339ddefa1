// The video sound reader's file object "VNVIDFIL": the decoded sound of a video file as PCM or
// float samples, through libavformat and libavcodec.
#pragma once

#include <memory>

#include "media/audio_track_reader.h"
#include "modules/pcm_reader/decoded_sound_file.h"

inline constexpr StreamId kClassVideoSoundFile("VNVIDFIL");

// Attributes of the open file: the video's frame duration (100 ns), its frame count, and whether
// it has a sound stream (0: its sound is silence of the video's length).
inline constexpr char kVideoFrameDurationKey[] = "Video_FrameDuration";
inline constexpr char kVideoFrameCountKey[] = "Video_FrameCount";
inline constexpr char kVideoHasSoundKey[] = "Video_HasSound";

class VideoSoundFile final : public DecodedSoundFile {
 public:
  VideoSoundFile() = default;

  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;
  const std::string& Codec() const { return track_.soundCodec; }

 protected:
  StreamId ClassId() const override { return kClassVideoSoundFile; }
  // A file without video, or one that no demuxer knows, raises VLS_E_UNSUPPORTED_FORMAT; sound that
  // nothing decodes VLS_E_NO_READER.
  void OpenDecoder(const std::string& path, bool first, WaveFormat* format, uint64_t* frames) override;
  void CloseDecoder() override { reader_.reset(); }
  size_t Decode(uint8_t* out, size_t bytes) override { return reader_ ? reader_->Read(out, bytes) : 0; }

 private:
  std::unique_ptr<vs::media::AudioTrackReader> reader_;
  vs::media::AudioTrackReader::Track track_;
};
