// A libavcodec video encoder fed with 24-bit device-independent bitmaps (BGR, rows padded to 4
// bytes, bottom-up unless the height is negative), scaled and converted by libswscale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/types.h"

struct AVCodecContext;

namespace vs::media {

struct RgbVideoEncoderSettings {
  std::string codec;  // the libavcodec encoder's name
  int width = 0;      // input frame
  int height = 0;     // negative: top-down rows
  int outWidth = 0;   // 0: the input's
  int outHeight = 0;
  std::string pixelFormat;  // the encoder's picture format by name; empty: its first
  int timeBaseNum = 1;
  int timeBaseDen = 25;
  long bitRate = 0;
  int qscale = 0;  // a fixed quantiser 1..31; 0 none
  int maxBFrames = 0;
  int gopSize = -1;  // -1: the encoder's default
  int threads = 1;
  // 1: the first pass of two, which gathers statistics; 2: the second, which reads `stats`.
  int pass = 0;
  std::string stats;
  std::vector<std::pair<std::string, std::string>> options;  // private options of the encoder
};

struct EncodedPacket {
  const BYTE* data = nullptr;
  size_t size = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  bool key = false;
};
using PacketSink = std::function<bool(const EncodedPacket&)>;

class VS_PLATFORM_API RgbVideoEncoder {
 public:
  // Null when the encoder is missing or refuses the settings.
  static std::unique_ptr<RgbVideoEncoder> Open(const RgbVideoEncoderSettings& settings);
  ~RgbVideoEncoder();
  RgbVideoEncoder(const RgbVideoEncoder&) = delete;
  RgbVideoEncoder& operator=(const RgbVideoEncoder&) = delete;

  // Encodes one frame stamped `pts` (in the time base); `key` asks for an intra frame. Every packet
  // the encoder gives back goes to `sink`; false when the encoder or the sink fails.
  bool Encode(const BYTE* bits, int64_t pts, bool key, const PacketSink& sink);
  // Drains the encoder's delayed packets.
  bool Flush(const PacketSink& sink);
  // The first pass's statistics so far.
  std::string Stats() const;
  AVCodecContext* Context() const;
  // The row length in bytes of a 24-bit bitmap of `width`.
  static size_t RowBytes(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

 private:
  struct State;
  explicit RgbVideoEncoder(std::unique_ptr<State> state);
  bool Drain(const PacketSink& sink);
  std::unique_ptr<State> state_;
};

}  // namespace vs::media
