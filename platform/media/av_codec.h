// libavcodec encoders and decoders seen as 16-bit interleaved PCM in, bytes out (and back).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

struct AVCodecContext;

namespace vs::media {

struct AvSettings {
  std::string codec;
  int rate = 0;
  int channels = 0;
  int blockAlign = 0;
  int bitsPerCodedSample = 0;
  long bitRate = 0;
  std::vector<std::pair<std::string, long>> options;
  std::vector<BYTE> extradata;
  // Samples per frame to send instead of the encoder's preferred count, for codecs that code sample by sample.
  int frameSize = 0;
};

struct AvContextFree {
  void operator()(AVCodecContext* context) const;
};
using AvContext = std::unique_ptr<AVCodecContext, AvContextFree>;

class AvEncoder {
 public:
  // Null when the codec is missing or refuses the settings.
  static std::unique_ptr<AvEncoder> Open(const AvSettings& settings);
  // Samples per channel of each frame the codec takes; 0 when any count goes.
  int FrameSize() const;
  // Encodes one frame of `samples` per channel and appends what the codec gives back.
  bool Encode(const int16_t* interleaved, int samples, std::vector<BYTE>* out);

 private:
  explicit AvEncoder(AvContext context) : context_(std::move(context)) {}
  AvContext context_;
};

class AvDecoder {
 public:
  static std::unique_ptr<AvDecoder> Open(const AvSettings& settings);
  // Decodes one packet and appends its samples, interleaved.
  bool Decode(const BYTE* data, size_t size, std::vector<int16_t>* out);
  void Flush();

 private:
  explicit AvDecoder(AvContext context) : context_(std::move(context)) {}
  AvContext context_;
};

}  // namespace vs::media
