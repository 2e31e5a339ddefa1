// Pictures of kWidth x Height() coded as DV frames by libavcodec's DV encoder: PAL (720x576, 25 frames a second, 4:2:0,
// 144000 bytes a frame) or NTSC (720x480, 30000/1001, 4:1:1, 120000 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/types.h"

namespace vs::media {

class VS_PLATFORM_API DvFrameEncoder {
 public:
  static constexpr int kWidth = 720;
  // PAL for a video whose frame rate lies nearer 25 than 29.97 frames a second.
  static bool IsPalRate(int64_t frameDuration);

  static std::unique_ptr<DvFrameEncoder> Open(bool pal);
  ~DvFrameEncoder();
  DvFrameEncoder(const DvFrameEncoder&) = delete;
  DvFrameEncoder& operator=(const DvFrameEncoder&) = delete;

  bool Pal() const;
  int Height() const;
  int64_t FrameDuration() const;  // 100 ns
  size_t FrameBytes() const;
  // The picture's own planes (4:2:0 for PAL, 4:1:1 for NTSC), to be filled before EncodePicture.
  uint8_t* const* Planes();
  const int* Strides() const;
  // The picture as one frame of FrameBytes().
  bool EncodePicture(std::vector<uint8_t>* frame);

 private:
  struct State;
  explicit DvFrameEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vs::media
