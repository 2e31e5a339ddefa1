// The Windows Media audio codecs this system can encode, with every format each offers: here the
// standard codec, through the codec library's encoder, at the rates, channel counts and bit rates
// that encoder takes. Tests may put a catalogue of their own in its place.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::media {

using WmGuid = std::array<BYTE, 16>;  // as stored: the first three fields little-endian

// The media sub-types of the Windows Media audio codecs.
VS_PLATFORM_API WmGuid WmSubtypeStandard();
VS_PLATFORM_API WmGuid WmSubtypeProfessional();
VS_PLATFORM_API WmGuid WmSubtypeLossless();
VS_PLATFORM_API WmGuid WmSubtypeVoice();
VS_PLATFORM_API WmGuid WmMediaTypeAudio();
VS_PLATFORM_API WmGuid WmFormatWaveFormatEx();

struct WmCodecFormat {
  std::string description;
  bool vbr = false;
  bool twoPass = false;
  DWORD bitrate = 0;          // as the codec states it
  std::vector<BYTE> waveFormat;  // WAVEFORMATEX with its extra bytes
  WmGuid subtype{};
  WmGuid formatType{};
};

struct WmCodec {
  std::string name;
  std::vector<WmCodecFormat> formats;  // one-pass CBR, two-pass CBR, one-pass VBR, two-pass VBR
};

// The catalogue of this machine (built once), or the test's.
VS_PLATFORM_API const std::vector<WmCodec>& WmCodecs();
// Replaces the catalogue until it is called again with `replace` false.
VS_PLATFORM_API void SetWmCodecsForTest(const std::vector<WmCodec>& codecs, bool replace = true);
// Counts the replacements, so that a copy of the catalogue knows when it is out of date.
VS_PLATFORM_API unsigned WmCodecsGeneration();

// The bit rate the standard codec states for a nominal number of kbit/s.
inline constexpr DWORD WmStatedBitrate(DWORD kbps) { return kbps * 1000 + 16; }

}  // namespace vs::media
