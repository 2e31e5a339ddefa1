// Block codecs on libavcodec: one block of samples per packet, or any number for sample codecs.
#pragma once

#include <functional>

#include "media/av_codec.h"
#include "media/block_converter.h"

namespace vs::media {

struct AvBlockShape {
  int channels = 0;
  DWORD samplesPerBlock = 0;  // per channel
  DWORD blockBytes = 0;       // compressed
  // Samples per channel a short compressed block of so many bytes still holds.
  std::function<DWORD(DWORD bytes)> partialSamples;
  bool runs = false;  // a sample codec: any run of blocks is one packet
};

// Null when the codec cannot be opened with the settings or does not take blocks of that shape.
std::unique_ptr<Converter> MakeAvEncoder(const AvSettings& settings, const AvBlockShape& shape);
std::unique_ptr<Converter> MakeAvDecoder(const AvSettings& settings, const AvBlockShape& shape);

}  // namespace vs::media
