/*
 * Finds the MP3 bit rates on offer by opening a LAME encoder for a sample rate and channel count
 * and walking the library's table for the MPEG version it settles on. QueryMp3Bitrates runs the
 * whole course: create a context, list its configurations, copy out the rates, free it. The
 * context lives on the heap, owns the encoder and belongs to the caller until
 * FreeMp3EncoderContext.
 */
#include "filters/divide_file/mp3_bitrates.h"

#include <lame/lame.h>

#include <new>

namespace {

// Limits in bits per second for the whole stream, both ends included.
constexpr LONG kMonoMin = 8000;
constexpr LONG kMonoMax = 128000;
constexpr LONG kStereoMin = 20000;
constexpr LONG kStereoMax = 320000;

// Bits per second per channel that the encoder is opened with; 0 for a rate without a table.
LONG DefaultBitRate(LONG rate) {
  switch (rate) {
    case 8000: return 8000;
    case 11025:
    case 12000: return 16000;
    case 16000: return 24000;
    case 22050:
    case 24000: return 32000;
    case 32000: return 48000;
    case 44100:
    case 48000: return 64000;
    default: return 0;
  }
}

// LAME's scale runs from 0, best and slowest, to 9, fastest; modes other than 1 and 2 get 0.
int QualityOf(LONG mode) { return mode == 1 ? 5 : mode == 2 ? 9 : 0; }

lame_global_flags* Encoder(Mp3EncoderContext* context) { return static_cast<lame_global_flags*>(context->encoder); }

}  // namespace

Mp3EncoderContext* CreateMp3EncoderContext(LONG sampleRate, LONG channels, LONG mode) {
  const LONG perChannel = DefaultBitRate(sampleRate);
  if (perChannel == 0 || channels < 1 || channels > 2) return nullptr;
  auto context = std::unique_ptr<Mp3EncoderContext>(new (std::nothrow) Mp3EncoderContext());
  if (!context) return nullptr;
  context->channels = channels;
  context->sampleRate = sampleRate;
  context->sampleRateFloat = static_cast<float>(sampleRate);
  // 44100 Hz stereo gives 64000 * 2 = 128000, passed to LAME below as 128 kbit/s.
  context->bitRate = perChannel * channels;
  context->mode = mode;
  lame_global_flags* encoder = lame_init();
  if (!encoder) return nullptr;
  // The output rate is the input's: no rate conversion is set up.
  lame_set_in_samplerate(encoder, sampleRate);
  lame_set_out_samplerate(encoder, sampleRate);
  lame_set_num_channels(encoder, channels);
  lame_set_mode(encoder, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(encoder, context->bitRate / 1000);
  lame_set_quality(encoder, QualityOf(mode));
  if (lame_init_params(encoder) < 0) {
    // The context takes the encoder only after this check, so it has to be closed by hand here;
    // the unique_ptr frees just the context.
    lame_close(encoder);
    return nullptr;
  }
  context->encoder = encoder;
  return context.release();
}

Mp3EncoderContext* ListMp3Configurations(Mp3EncoderContext* context) {
  if (!context || !context->encoder) return context;
  lame_global_flags* encoder = Encoder(context);
  lame_set_quality(encoder, 0);
  // The table of the MPEG version the opened rate belongs to (0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5).
  const int version = lame_get_version(encoder);
  const LONG low = context->channels == 1 ? kMonoMin : kStereoMin;
  const LONG high = context->channels == 1 ? kMonoMax : kStereoMax;
  context->configurationCount = 0;
  // Index 0 is the free format and 15 is invalid, which leaves 1 to 14. MPEG-1 stereo keeps all 14
  // entries, 32 to 320 kbit/s; mono stops at 128. At the MPEG-2 rates stereo loses 8 and 16
  // kbit/s, which lie under its 20000 minimum.
  for (int index = 1; index < 15 && context->configurationCount < Mp3EncoderContext::kMaxConfigurations; ++index) {
    const int kbps = lame_get_bitrate(version, index);
    if (kbps <= 0) continue;
    const LONG rate = kbps * 1000;
    if (rate < low || rate > high) continue;
    context->configurations[context->configurationCount++] = {context->sampleRate, context->channels, rate};
  }
  lame_set_quality(encoder, QualityOf(context->mode));
  return context;
}

LONG FreeMp3EncoderContext(Mp3EncoderContext* context) {
  if (!context) return 0;
  if (context->encoder) lame_close(Encoder(context));
  delete context;
  return 1;
}

// Call it with null `rates` to learn how much room is needed, then again with a buffer. A rate
// without a table, such as 96000, or a channel count other than 1 or 2 gives 0.
LONG QueryMp3Bitrates(LONG sampleRate, LONG channels, LONG* rates) {
  Mp3EncoderContext* context = CreateMp3EncoderContext(sampleRate, channels, 0);
  if (!context) return 0;
  ListMp3Configurations(context);
  LONG count = 0;
  for (size_t i = 0; i < context->configurationCount; ++i) {
    const Mp3Configuration& entry = context->configurations[i];
    if (entry.sampleRate != sampleRate || entry.channels != channels) continue;
    if (rates) rates[count] = entry.bitRate;
    ++count;
  }
  FreeMp3EncoderContext(context);
  return count;
}
