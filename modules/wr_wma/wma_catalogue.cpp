#include "modules/wr_wma/wma_catalogue.h"

#include <cstring>

namespace wma_catalogue {
namespace {

void Put32(std::vector<BYTE>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}
uint32_t Get32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Header offsets of the stored media type.
constexpr size_t kMajor = 0, kSub = 16, kFixed = 32, kTemporal = 36, kSampleSize = 40, kFormatType = 44,
                 kUnknown = 60, kFormatSize = 64, kFormatPointer = 68;

}  // namespace

const std::vector<WmCodec>& Codecs() { return vs::media::WmCodecs(); }

const WmCodec* Codec(LONG codec) {
  const auto& all = Codecs();
  return codec >= 0 && codec < static_cast<LONG>(all.size()) ? &all[static_cast<size_t>(codec)] : nullptr;
}

const WmCodecFormat* Format(LONG codec, LONG format) {
  const WmCodec* c = Codec(codec);
  if (!c || format < 0 || format >= static_cast<LONG>(c->formats.size())) return nullptr;
  return &c->formats[static_cast<size_t>(format)];
}

WmGuid SubtypeOf(LONG codec) {
  const WmCodec* c = Codec(codec);
  return c && !c->formats.empty() ? c->formats.front().subtype : WmGuid{};
}

LONG FirstCodecWith(const WmGuid& subtype) {
  for (LONG i = 0; i < static_cast<LONG>(Codecs().size()); ++i) {
    if (SubtypeOf(i) == subtype) return i;
  }
  return -1;
}

WaveFormat WaveOf(const WmCodecFormat& format) {
  return WaveFormat::FromBytes(format.waveFormat.data(), format.waveFormat.size());
}

LONG NominalBitrate(const WmCodecFormat& format) {
  return format.vbr && !format.twoPass ? -1 : static_cast<LONG>(format.bitrate);
}

LONG Exact(LONG codec, LONG bitrate, DWORD rate, WORD channels, WORD bits) {
  const WmCodec* c = Codec(codec);
  if (!c) return -1;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    const WaveFormat w = WaveOf(f);
    if (NominalBitrate(f) == bitrate && w.SamplesPerSec() == rate && w.Channels() == channels && w.BitsPerSample() == bits) {
      return i;
    }
  }
  return -1;
}

LONG Best(LONG codec, DWORD rate, WORD channels, WORD bits, bool vbr, bool twoPass) {
  const WmCodec* c = Codec(codec);
  if (!c) return -1;
  LONG candidate = -1;
  DWORD candidateBits = 0, candidateRate = 0;
  LONG candidateSteps = 0;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    if (f.vbr != vbr || f.twoPass != twoPass) continue;
    const WaveFormat w = WaveOf(f);
    if (w.SamplesPerSec() == rate && w.Channels() == channels && w.BitsPerSample() == bits) return i;
    if (w.Channels() != channels || w.BitsPerSample() > bits || w.SamplesPerSec() > rate) continue;
    const LONG steps = NominalBitrate(f) / 1024;
    if (candidate < 0 || (w.BitsPerSample() >= candidateBits && w.SamplesPerSec() >= candidateRate && steps >= candidateSteps)) {
      candidate = i;
      candidateBits = w.BitsPerSample();
      candidateRate = w.SamplesPerSec();
      candidateSteps = steps;
    }
  }
  return candidate;
}

std::vector<LONG> Listed(LONG codec, bool vbr, bool twoPass, Range channels, Range rates, Range bits) {
  std::vector<LONG> listed;
  const WmCodec* c = Codec(codec);
  if (!c) return listed;
  for (LONG i = 0; i < static_cast<LONG>(c->formats.size()); ++i) {
    const WmCodecFormat& f = c->formats[static_cast<size_t>(i)];
    if (f.vbr != vbr || f.twoPass != twoPass || f.formatType != vs::media::WmFormatWaveFormatEx()) continue;
    const WaveFormat w = WaveOf(f);
    if (channels.Has(w.Channels()) && rates.Has(w.SamplesPerSec()) && bits.Has(w.BitsPerSample())) listed.push_back(i);
  }
  return listed;
}

std::vector<BYTE> MediaTypeOf(const WmCodecFormat& format) {
  std::vector<BYTE> value(kMediaTypeSize + format.waveFormat.size(), 0);
  const WmGuid major = vs::media::WmMediaTypeAudio();
  std::memcpy(&value[kMajor], major.data(), 16);
  std::memcpy(&value[kSub], format.subtype.data(), 16);
  Put32(value, kFixed, 1);
  Put32(value, kTemporal, 0);
  Put32(value, kSampleSize, WaveOf(format).BlockAlign());
  std::memcpy(&value[kFormatType], format.formatType.data(), 16);
  Put32(value, kUnknown, 0);
  Put32(value, kFormatSize, static_cast<uint32_t>(format.waveFormat.size()));
  Put32(value, kFormatPointer, kMediaTypeSize);
  std::memcpy(&value[kMediaTypeSize], format.waveFormat.data(), format.waveFormat.size());
  return value;
}

std::optional<std::pair<LONG, LONG>> FindMediaType(const BYTE* value, size_t size) {
  if (!value || size < kMediaTypeSize) return std::nullopt;
  uint32_t offset = Get32(value + kFormatPointer);
  if (offset >= size) offset = kMediaTypeSize;
  const uint32_t formatSize = Get32(value + kFormatSize);
  if (offset < kMediaTypeSize || formatSize > size - offset) return std::nullopt;
  const BYTE* format = value + offset;
  // A WAVEFORMATEX whose extra bytes run past the format is damaged.
  if (formatSize >= 18 && 18u + (format[16] | format[17] << 8) > formatSize) return std::nullopt;
  for (LONG c = 0; c < static_cast<LONG>(Codecs().size()); ++c) {
    const WmCodec& codec = Codecs()[static_cast<size_t>(c)];
    for (LONG f = 0; f < static_cast<LONG>(codec.formats.size()); ++f) {
      const std::vector<BYTE> own = MediaTypeOf(codec.formats[static_cast<size_t>(f)]);
      if (std::memcmp(own.data(), value, kFormatPointer) == 0 && own.size() - kMediaTypeSize == formatSize &&
          std::memcmp(own.data() + kMediaTypeSize, format, formatSize) == 0) {
        return std::pair{c, f};
      }
    }
  }
  return std::nullopt;
}

std::vector<SystemProfile> SystemProfiles() {
  struct Fixed {
    GUID id;
    DWORD kbps, rate;
    WORD channels;
  };
  static const Fixed kFixed[] = {
      {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x01, 0x28}}, 128, 44100, 2},
      {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x00, 0x64}}, 64, 44100, 2},
      {{0x5E6B7A10, 0x2C41, 0x4D8E, {0x9A, 0x31, 0x6F, 0x20, 0x11, 0x80, 0x00, 0x32}}, 32, 22050, 1},
  };
  std::vector<SystemProfile> profiles;
  const LONG codec = FirstCodecWith(vs::media::WmSubtypeStandard());
  for (const Fixed& f : kFixed) {
    const LONG format = Exact(codec, static_cast<LONG>(vs::media::WmStatedBitrate(f.kbps)), f.rate, f.channels, 16);
    if (format >= 0) profiles.push_back({f.id, codec, format});
  }
  return profiles;
}

std::optional<SystemProfile> FindSystemProfile(const GUID& id) {
  for (const SystemProfile& p : SystemProfiles()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

}  // namespace wma_catalogue
