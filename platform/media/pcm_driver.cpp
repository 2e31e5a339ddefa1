/*
 * Converts linear audio between sample widths, leaving rate and channel count alone.
 * LinearFormat::From checks a wave header and reduces it to a few fields, Normal derives the
 * preferred form from them, and Block turns fields back into a header. Open accepts as destination
 * just the source's own layout or its normal form, the same two that ConvertibleFrom offers, and
 * PcmCodec relies on that limit.
 */
#include "media/pcm_driver.h"

#include <cstring>

#include "media/block_converter.h"

namespace vs::media {
namespace {

// The standard GUID family for wave format tags: the first field holds the tag and the rest is
// fixed.
GUID SubFormat(WORD tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Sets the lowest `channels` bits, so 6 channels give 0x3F. Shifting a 32-bit value by 32 or more
// is undefined, hence the 0 from there on.
DWORD DefaultMask(WORD channels) { return channels >= 32 ? 0 : (1u << channels) - 1; }

// One frame to one frame: integers keep their top bits, floats narrow to 32 bits.
class PcmCodec : public BlockCodec {
 public:
  PcmCodec(const LinearFormat& from, const LinearFormat& to) : from_(from), to_(to) {}
  DWORD InputBlock() const override { return DWORD{from_.container} * from_.channels; }
  DWORD OutputBlock() const override { return DWORD{to_.container} * to_.channels; }
  DWORD ConvertLast(const BYTE*, DWORD, BYTE*) override { return 0; }  // a broken frame has no sample

  bool ConvertBlocks(const BYTE* in, DWORD count, BYTE* out) override {
    const size_t samples = size_t{count} * from_.channels;
    // Equal widths need a plain copy for either sample type, since Open lets no integer and float
    // pair through.
    if (from_.container == to_.container) {
      std::memcpy(out, in, samples * from_.container);
    } else if (from_.isFloat) {
      // The remaining float case is 8 bytes to 4; memcpy is used because the byte buffers need not
      // be aligned.
      for (size_t i = 0; i < samples; ++i) {
        double d;
        std::memcpy(&d, in + i * 8, 8);
        const float f = static_cast<float>(d);
        std::memcpy(out + i * 4, &f, 4);
      }
    } else {
      for (size_t i = 0; i < samples; ++i) Write(Read(in + i * from_.container), out + i * to_.container);
    }
    return true;
  }

 private:
  // Left-justifies a little-endian sample in 32 bits: the bytes 01 02 03 become 0x03020100. 8-bit
  // samples are unsigned around 0x80, so flipping their top bit makes them signed.
  uint32_t Read(const BYTE* p) const {
    if (from_.container == 1) return uint32_t{static_cast<BYTE>(p[0] ^ 0x80)} << 24;
    uint32_t v = 0;
    for (WORD b = 0; b < from_.container; ++b) v |= uint32_t{p[b]} << (8 * (4 - from_.container + b));
    return v;
  }
  // Stores the top bytes and drops the rest without rounding: 0x12345678 written to 3 bytes gives
  // 56 34 12.
  void Write(uint32_t v, BYTE* p) const {
    if (to_.container == 1) {
      p[0] = static_cast<BYTE>((v >> 24) ^ 0x80);
      return;
    }
    for (WORD b = 0; b < to_.container; ++b) p[b] = static_cast<BYTE>(v >> (8 * (4 - to_.container + b)));
  }

  LinearFormat from_;
  LinearFormat to_;
};

// Masks are compared just for extensible formats, as a plain header carries none.
bool SameLayout(const LinearFormat& a, const LinearFormat& b) {
  return a.isFloat == b.isFloat && a.container == b.container && a.channels == b.channels && a.rate == b.rate &&
         a.extensible == b.extensible && (!a.extensible || a.mask == b.mask);
}

}  // namespace

std::optional<LinearFormat> LinearFormat::From(const WAVEFORMATEX& f) {
  // The zero channel test must come first, because the modulo would divide by it.
  if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign % f.nChannels != 0) return std::nullopt;
  LinearFormat l;
  l.channels = f.nChannels;
  l.rate = f.nSamplesPerSec;
  l.container = static_cast<WORD>(f.nBlockAlign / f.nChannels);
  WORD tag = f.wFormatTag;
  WORD valid = f.wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The extension has to be present in full before the cast below reads its fields.
    if (f.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return std::nullopt;
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    if (IsEqualGUID(x.SubFormat, SubFormat(WAVE_FORMAT_PCM))) {
      tag = WAVE_FORMAT_PCM;
    } else if (IsEqualGUID(x.SubFormat, SubFormat(WAVE_FORMAT_IEEE_FLOAT))) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else {
      return std::nullopt;
    }
    if (f.wBitsPerSample != 8 * l.container) return std::nullopt;
    // Zero valid bits means unspecified here, and the container's full width stands.
    if (x.Samples.wValidBitsPerSample != 0) valid = x.Samples.wValidBitsPerSample;
    l.extensible = true;
    l.mask = x.dwChannelMask;
  }
  if (tag == WAVE_FORMAT_PCM) {
    if (l.container < 1 || l.container > 4 || valid < 8 || valid > 8 * l.container) return std::nullopt;
    // A plain header must use part of its last byte: 16 bits in 3 bytes are refused, 20 in 3 are
    // taken. The exception admits 20 to 24 bits in 4 bytes.
    if (!l.extensible && valid <= 8 * (l.container - 1) && !(l.container == 4 && valid >= 20)) return std::nullopt;
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if ((l.container != 4 && l.container != 8) || valid != 8 * l.container) return std::nullopt;
    l.isFloat = true;
  } else {
    return std::nullopt;
  }
  return l;
}

// An extensible source keeps its mask, even 0, while a plain one with more than two channels gets
// the default. One or two channels become plain, so their mask is cleared to keep the fields
// consistent.
LinearFormat LinearFormat::Normal() const {
  LinearFormat n = *this;
  n.container = isFloat ? 4 : std::min<WORD>(container, 3);
  n.extensible = channels > 2;
  n.mask = extensible ? mask : DefaultMask(channels);
  if (!n.extensible) n.mask = 0;
  return n;
}

// Valid bits are written as the full container width, since the fields don't hold the source's own
// count. Stereo in 3-byte containers at 48000 Hz gives a block of 6 bytes and 288000 bytes per
// second.
FormatBlock LinearFormat::Block() const {
  WAVEFORMATEX h{};
  h.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
  h.nChannels = channels;
  h.nSamplesPerSec = rate;
  h.nBlockAlign = static_cast<WORD>(container * channels);
  h.nAvgBytesPerSec = rate * h.nBlockAlign;
  h.wBitsPerSample = static_cast<WORD>(8 * container);
  if (!extensible) return FormatBlock(h);
  FormatBlock block(h, sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX));
  auto& x = reinterpret_cast<WAVEFORMATEXTENSIBLE&>(block.Header());
  x.Samples.wValidBitsPerSample = h.wBitsPerSample;
  x.dwChannelMask = mask;
  x.SubFormat = SubFormat(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
  return block;
}

std::vector<TagInfo> PcmDriver::Tags() const {
  return {TagInfo{WAVE_FORMAT_PCM, "PCM", sizeof(WAVEFORMATEXTENSIBLE)}};
}

std::vector<FormatBlock> PcmDriver::Formats(WORD tag) const {
  std::vector<FormatBlock> list;
  if (tag != WAVE_FORMAT_PCM) return list;
  for (DWORD rate : {8000u, 11025u, 22050u, 44100u, 48000u}) {
    for (WORD bytes : {1, 2}) {
      for (WORD channels : {1, 2}) list.push_back(LinearFormat{false, bytes, channels, rate, false, 0}.Block());
    }
  }
  return list;
}

std::vector<FormatBlock> PcmDriver::ConvertibleFrom(const WAVEFORMATEX& source) const {
  std::vector<FormatBlock> list;
  const auto from = LinearFormat::From(source);
  if (!from) return list;
  list.push_back(from->Normal().Block());
  // Copies the source header instead of rebuilding it with Block, which would lose a valid bit
  // count such as 24 in 4 bytes. A source already in normal form is listed once.
  if (!SameLayout(from->Normal(), *from)) list.push_back(*FormatBlock::Copy(&source, FormatSize(source)));
  return list;
}

bool PcmDriver::Describe(const WAVEFORMATEX& format, std::string* name) const {
  const auto l = LinearFormat::From(format);
  if (!l) return false;
  *name = std::to_string(l->rate) + " Hz, " + std::to_string(8 * l->container) + (l->isFloat ? " Bit Float, " : " Bit, ") +
          ChannelWord(l->channels);
  return true;
}

MMRESULT PcmDriver::Open(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                         std::unique_ptr<Converter>* converter) const {
  const auto from = LinearFormat::From(source);
  const auto to = LinearFormat::From(destination);
  if (!from || !to) return ACMERR_NOTPOSSIBLE;
  // The comparison leaves valid bits out, so a destination matches on layout alone.
  if (!SameLayout(*to, from->Normal()) && !SameLayout(*to, *from)) return ACMERR_NOTPOSSIBLE;
  *converter = std::make_unique<BlockConverter>(std::make_unique<PcmCodec>(*from, *to));
  return MMSYSERR_NOERROR;
}

}  // namespace vs::media
