// QtMovieReader: the QuickTime side of the source filter. It opens a movie, chooses its video track
// (the one with the most frames) and its first sound track with media, renders any frame into a
// bitmap section and produces the sound as PCM. Both pins' threads call it: one lock serialises its
// QuickTime work.
#pragma once

#include <cstdint>

#include "dshow/sync.h"
#include "media/wave_format.h"
#include "quicktime/quicktime.h"
#include "ui/gdi.h"

class QtMovieReader {
 public:
  static constexpr HRESULT kQuickTimeMissing = static_cast<HRESULT>(0x83E808A6);
  static constexpr HRESULT kUnreadableMovie = static_cast<HRESULT>(0x83E808A7);

  QtMovieReader() = default;
  ~QtMovieReader() { Close(); }
  QtMovieReader(const QtMovieReader&) = delete;
  QtMovieReader& operator=(const QtMovieReader&) = delete;

  HRESULT Open(const char* path);
  void Close();
  // S_OK with the frame's top-down 32-bit rows, S_FALSE past the last frame.
  HRESULT GetFrame(int32_t index, const uint8_t** rows);
  // 1 when the `index`th sound track (from 1) has media and became the sound source.
  int SelectSoundTrack(int32_t index);
  // 1 with the track's media type and 'name' (at most 255 bytes, terminated), 0 for no track.
  int GetTrackInfo(int32_t index, OSType* type, char* name);
  HRESULT OpenConverter();
  void CloseConverter();
  // PCM of the sound from sample `index` into `buffer`: S_OK, S_FALSE when nothing is left.
  HRESULT ReadAudio(int32_t index, uint8_t* buffer, uint32_t bufferBytes, uint32_t* frames, uint32_t* bytes);
  // In 100 ns.
  LONGLONG GetVideoDuration() const;
  LONGLONG GetSoundDuration() const;

  bool IsOpen() const { return open_; }
  bool HasVideo() const { return videoMedia_ != nullptr; }
  bool HasSound() const { return soundMedia_ != nullptr; }
  int32_t TrackCount() const { return trackCount_; }
  int32_t VideoSamples() const { return videoSamples_; }
  TimeScale VideoScale() const { return videoScale_; }
  double MediaUnitsPerFrame() const { return mediaUnitsPerFrame_; }
  double SecondsPerFrame() const { return secondsPerFrame_; }
  int BoxRight() const { return box_.right; }
  int BoxBottom() const { return box_.bottom; }
  const WAVEFORMATEX& SoundFormat() const { return pcm_; }

  // The state of the fill procedure, reached through its reference.
  struct FillState {
    ExtendedSoundComponentData record{};
    Media media = nullptr;
    TimeValue current = 0;
    TimeValue end = 0;
    bool more = false;
    int32_t chunk = 65536;
    Handle data = nullptr;
  };

 private:
  int SelectSoundTrackLocked(int32_t index);
  static Boolean FillBufferData(SoundComponentDataPtr* data, void* refCon);

  CCritSec lock_;
  bool open_ = false;
  bool quickTime_ = false;
  Movie movie_ = nullptr;
  int16_t file_ = 0;
  int32_t trackCount_ = 0;
  Rect box_{};
  Track videoTrack_ = nullptr;
  Media videoMedia_ = nullptr;
  int32_t videoSamples_ = 0;
  TimeValue videoDuration_ = 0;
  TimeScale videoScale_ = 0;
  double mediaUnitsPerFrame_ = 0;
  double secondsPerFrame_ = 0;
  double movieTimePerFrame_ = 0;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
  HDC memoryDc_ = nullptr;
  uint8_t* bits_ = nullptr;
  GWorldPtr world_ = nullptr;
  Track soundTrack_ = nullptr;
  Media soundMedia_ = nullptr;
  int32_t soundSamples_ = 0;
  OSType soundFormat_ = 0;
  WAVEFORMATEX pcm_{};
  bool converterNeeded_ = false;
  SoundConverter converter_ = nullptr;
  char* output_ = nullptr;
  uint32_t outputBytes_ = 0;
  uint32_t inputFrames_ = 0;
  int32_t nextAudio_ = 0;  // where the converter's sound goes on
  FillState fill_;
};
