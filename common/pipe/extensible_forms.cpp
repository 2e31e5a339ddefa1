// The wave-format and speaker-list forms that channel remapping works with.
#include "common/wave/speaker_list.h"
#include "common/wave/wave_format.h"

// Rewrites plain PCM or float formats as extensible ones, and expands a speaker mask into a list
// of bit numbers. The result is 1 only when an already extensible source was copied; a converted
// format gives 0.
BOOL WaveFormat::SetExtensibleFrom(const WaveFormat& source) {
  switch (source.FormatTag()) {
    case kWaveFormatPcm:
      SetExtensiblePcm(source.SamplesPerSec(), source.BitsPerSample(), source.Channels(), 0, 0);
      return 0;
    case kWaveFormatIeeeFloat:
      SetExtensibleFloat(source.SamplesPerSec(), source.BitsPerSample(), source.Channels(), 0, 0);
      return 0;
    case kWaveFormatExtensible:
      if (source.ExtraSize() != kWaveFormatExtensibleExtra) return 0;
      *this = source;
      return 1;
    default:
      return 0;
  }
}

SpeakerList SpeakerList::FromMask(DWORD mask) {
  SpeakerList list;
  // Codes come out in rising order: mask 0x33 gives 0, 1, 4, 5.
  for (int bit = 0; bit < 32; ++bit) {
    if (mask & (1u << bit)) list.codes[list.count++] = static_cast<int8_t>(bit);
  }
  return list;
}
