// The sound of a video file as libavcodec decodes it, interleaved: the first sound stream of a
// file that has a video stream, or silence of the video's length when it has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/types.h"

namespace vs::media {

class VS_PLATFORM_API AudioTrackReader {
 public:
  enum class Failure {
    None,
    NotMedia,   // not a regular file a demuxer knows
    NoVideo,    // a file without a video stream (a sound file)
    NoDecoder,  // its sound is in a codec no decoder here takes
  };
  // The rate of the silence of a video without sound.
  static constexpr int kSilenceRate = 48000;

  struct Track {
    int rate = 0;
    int channels = 0;
    uint32_t channelMask = 0;  // speaker bits, 0 when the file tells none
    int bits = 0;  // 8, 16, 24 or 32; 32 with isFloat for float and double samples
    bool isFloat = false;
    int64_t frames = 0;  // as the container tells it; the decode may give a few more or fewer
    bool sound = false;  // false: silence
    int64_t videoFrameDuration = 0;  // 100 ns
    int64_t videoFrames = 0;
    std::string soundCodec;  // the decoder's name, or the codec's where none decodes it
  };

  static std::unique_ptr<AudioTrackReader> Open(const std::string& path, Failure* failure);
  ~AudioTrackReader();
  AudioTrackReader(const AudioTrackReader&) = delete;
  AudioTrackReader& operator=(const AudioTrackReader&) = delete;

  const Track& track() const;
  int BlockAlign() const;
  // Whole frames, at most `bytes`; 0 at the end.
  size_t Read(uint8_t* out, size_t bytes);

 private:
  struct State;
  explicit AudioTrackReader(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
