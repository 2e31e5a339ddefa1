// The video sound reader's file object "VNVIDFIL": the decoded sound of a video file as PCM or
// float samples, through libavformat and libavcodec. Its size is what the container tells; the
// reading gives what the decoder gives, which may end a little before or after it. A seek back
// opens the file again and decodes from its start, so that every reading gives the same samples.
#pragma once

#include <memory>
#include <string>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"
#include "common/wave/wave_format.h"
#include "media/audio_track_reader.h"

inline constexpr StreamId kClassVideoSoundFile("VNVIDFIL");

// Attributes of the open file: the video's frame duration (100 ns), its frame count, and whether
// it has a sound stream (0: its sound is silence of the video's length).
inline constexpr char kVideoFrameDurationKey[] = "Video_FrameDuration";
inline constexpr char kVideoFrameCountKey[] = "Video_FrameCount";
inline constexpr char kVideoHasSoundKey[] = "Video_HasSound";

class VideoSoundFile final : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  VideoSoundFile() = default;

  // With bit 0 of `mode` a reading run from the start. A file without video, or one that no
  // demuxer knows, raises VLS_E_UNSUPPORTED_FORMAT; sound that nothing decodes VLS_E_NO_READER.
  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void*, DWORD) override { return 0; }
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override { return position_; }
  uint64_t GetSize() override { return size_; }
  LONG SetEndOfFile() override { return 0; }
  LONG Exists() override { return 1; }
  LONG IsOpen() override { return reader_ ? 1 : 0; }
  LONG IsWritable() override { return 0; }
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override { path_ = name ? name : ""; }

  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  const WaveFormat& Format() const { return format_; }
  const std::string& Codec() const { return track_.soundCodec; }

 protected:
  StreamId ClassId() const override { return kClassVideoSoundFile; }
  StreamId CategoryId() const override { return kCategoryFile; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }
  void ReleaseContents() override { Close(); }

 private:
  void OpenReader();
  uint64_t Skip(uint64_t bytes);

  std::string path_;
  std::unique_ptr<vs::media::AudioTrackReader> reader_;
  vs::media::AudioTrackReader::Track track_;
  bool described_ = false;
  WaveFormat format_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};
