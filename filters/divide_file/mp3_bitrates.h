// The MP3 encoder glue of the divide-file filter: it opens an MPEG Layer III encoder only to learn
// which bit rates it offers at a rate and channel count without rate conversion; nothing is encoded.
#pragma once

#include <array>
#include <memory>

#include "kernel/types.h"

struct Mp3Configuration {
  LONG sampleRate;
  LONG channels;
  LONG bitRate;  // bits per second
};

struct Mp3EncoderContext {
  static constexpr size_t kMaxConfigurations = 64;

  LONG channels = 0;
  LONG sampleRate = 0;
  float sampleRateFloat = 0;
  LONG bitRate = 0;  // the bit rate the encoder is opened with
  LONG mode = 0;     // quality: 0, 1 or 2
  void* encoder = nullptr;
  size_t configurationCount = 0;
  std::array<Mp3Configuration, kMaxConfigurations> configurations{};
};

// Null for a rate the encoder has no table for, more than 2 channels, or an encoder that can't be
// opened.
Mp3EncoderContext* CreateMp3EncoderContext(LONG sampleRate, LONG channels, LONG mode);
// Fills the context's configurations for its channel count and returns it.
Mp3EncoderContext* ListMp3Configurations(Mp3EncoderContext* context);
// 0 for null, else 1.
LONG FreeMp3EncoderContext(Mp3EncoderContext* context);

// The bit rates for `sampleRate` and `channels`, written to `rates` in list order when it is given;
// their number.
LONG QueryMp3Bitrates(LONG sampleRate, LONG channels, LONG* rates);
