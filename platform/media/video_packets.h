// A video file's first MPEG-1 or MPEG-2 video stream as its coded bytes, read packet by packet in
// file order: the elementary stream that a copy into another container takes unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::media {

class VS_PLATFORM_API VideoPackets {
 public:
  // Null unless `path` names a regular local file whose first video stream is MPEG-1 or MPEG-2
  // video of a known size.
  static std::unique_ptr<VideoPackets> Open(const std::string& path);
  ~VideoPackets();
  VideoPackets(const VideoPackets&) = delete;
  VideoPackets& operator=(const VideoPackets&) = delete;

  // 1 MPEG-1 video, 2 MPEG-2 video.
  int Kind() const;
  int Width() const;
  int Height() const;
  // The stream's bit rate (bits per second, 0 when it tells none).
  int64_t BitRate() const;
  // Appends the next packet's bytes to `out`; false at the end or on a read error.
  bool Next(std::vector<uint8_t>* out);
  // The bytes read so far and the file's size, for a progress.
  int64_t Position() const;
  int64_t Size() const;

 private:
  struct State;
  explicit VideoPackets(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
