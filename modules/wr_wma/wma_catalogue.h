// The codec catalogue as the Windows Media writer uses it: every codec the run time's codec
// information offers with every format of its four enumerations, read once; codecs and formats by
// index, the look-ups that choose a format, and the stored form of a format's media type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "com/guid.h"
#include "common/wave/wave_format.h"
#include "media/wmformat/wm_codec_catalogue.h"

using vs::media::WmGuid;

struct WmaFormatEntry {
  std::string description;
  DWORD index = 0;  // the run time's index within the enumeration it was found in
  bool vbr = false;
  bool twoPass = false;
  DWORD bitrate = 0;
  // The media type's fields and its format block (a WAVEFORMATEX with its extra bytes).
  WmGuid subtype{};
  BOOL fixedSize = TRUE;
  BOOL temporal = FALSE;
  ULONG sampleSize = 0;
  WmGuid formatType{};
  std::vector<BYTE> waveFormat;
};

struct WmaCodecEntry {
  std::string name;
  DWORD index = 0;  // the run time's codec index
  WmGuid subtype{};  // of its first format
  std::vector<WmaFormatEntry> formats;
};
using WmCodec = WmaCodecEntry;
using WmCodecFormat = WmaFormatEntry;

namespace wma_catalogue {

inline constexpr size_t kMediaTypeSize = 72;

// Reads the catalogue from the run time (again, when its codec list was replaced since): S_OK
// when at least one codec was read or there is none, else the last failure.
HRESULT Build();
const std::vector<WmCodec>& Codecs();
const WmCodec* Codec(LONG codec);
const WmCodecFormat* Format(LONG codec, LONG format);
// The sub-type of the codec's first format; zero for a codec without formats.
WmGuid SubtypeOf(LONG codec);
// The first codec of the sub-type, or -1.
LONG FirstCodecWith(const WmGuid& subtype);
WaveFormat WaveOf(const WmCodecFormat& format);
// -1 for a one-pass VBR format, else its bit rate.
LONG NominalBitrate(const WmCodecFormat& format);

// The first format of the codec with this nominal bit rate, rate, channels and bits, or -1.
LONG Exact(LONG codec, LONG bitrate, DWORD rate, WORD channels, WORD bits);
// The exact format, else the richest at most as deep, as fast and with exactly `channels`; -1 when
// none (VBR and two-pass states must match).
LONG Best(LONG codec, DWORD rate, WORD channels, WORD bits, bool vbr, bool twoPass);

struct Range {
  DWORD low, high;
  bool Has(DWORD v) const { return v >= low && v <= high; }
};
// The formats of the dialog's list.
std::vector<LONG> Listed(LONG codec, bool vbr, bool twoPass, Range channels, Range rates, Range bits);

// The stored media type: 72 bytes of header, then the format, the format field holding 72.
std::vector<BYTE> MediaTypeOf(const WmCodecFormat& format);
// The codec and format whose media type the stored value names; nothing for a value that is cut,
// claims a format beyond itself, or matches no entry. A format field not below the value's size
// counts as 72.
std::optional<std::pair<LONG, LONG>> FindMediaType(const BYTE* value, size_t size);

// Whether one of the run time's system profiles has exactly one stream and this id.
bool IsSystemProfile(const GUID& id);

}  // namespace wma_catalogue
