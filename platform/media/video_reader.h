// A video file's first real video stream, decoded frame by frame into 32-bit BGRA pictures.
// One reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kernel/types.h"

namespace vs::media {

class VS_PLATFORM_API VideoReader {
 public:
  // The largest side a picture may have, decoded or requested.
  static constexpr int kMaxSide = 16384;

  // Null unless `path` names a regular local file with a video stream of known size, frame
  // duration and frame count. `defaultFrameDuration` (100 ns, 0 none) serves a stream that tells
  // no frame rate. A debug line says why a file is refused.
  static std::unique_ptr<VideoReader> Open(const std::string& path, int64_t defaultFrameDuration = 0);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  int Width() const;
  int Height() const;
  // In 100 ns.
  int64_t FrameDuration() const;
  int64_t FrameCount() const;
  // The stream's four-character code as stored (zero bytes where it has none).
  std::string FourCc() const;
  // A decoder for the stream opened.
  bool Decodable() const;
  // The container is AVI.
  bool IsAvi() const;

  // Frame n scaled to width x height, top-down rows of `stride` bytes. False for a frame outside
  // the video, a size of 0 or above kMaxSide, an undecodable stream, a frame that the file does
  // not yield, or when the interrupt asks to stop.
  bool ReadFrame(int64_t n, int width, int height, uint8_t* out, int stride);
  // The same into the three planes of a planar YUV picture, without a pass through RGB.
  enum class Planar { Yuv420, Yuv411 };
  bool ReadFramePlanes(int64_t n, int width, int height, Planar layout, uint8_t* const planes[3], const int strides[3]);

  // Asked while reading and decoding: true stops the read, which then fails.
  void SetInterrupt(std::function<bool()> stop);

  // Seeks made so far (sequential frames need none).
  int64_t SeekCount() const;

 private:
  struct State;
  explicit VideoReader(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
