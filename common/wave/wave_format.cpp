/*
 * Builds, compares and reshapes wave format records directly in their 40 bytes. The plain and
 * extensible setters write rate, depth, block align and average together, so these fields stay in
 * step. Change merges the requested values with the current ones and runs the matching setter
 * again; the calls that switch between integer and float build on it. IsPcm and IsFloat rest on
 * ResolvedTag, which looks through the extensible form to its sub-format, so callers can treat
 * both forms alike.
 */
#include "common/wave/wave_format.h"

#include <algorithm>
#include <cstring>

namespace {

// {00000000-0000-0010-8000-00AA00389B71}: the standard sub-formats differ only in the first word.
constexpr BYTE kSubFormatBase[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bits round up to whole bytes per channel: 20-bit stereo gives 2 x 3 = 6.
WORD BlockAlignFor(WORD channels, WORD bits) { return static_cast<WORD>(channels * ((bits + 7) / 8)); }

}  // namespace

DWORD DefaultChannelMask(WORD channels) {
  // Indexed by count less one; each mask has as many bits set as there are channels, such as 0x33
  // for four.
  static constexpr DWORD kMasks[] = {0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels >= 1 && channels <= 8 ? kMasks[channels - 1] : 0x80000000u;
}

WaveFormat::WaveFormat() { std::memset(bytes_, 0, sizeof(bytes_)); }

WaveFormat WaveFormat::FromBytes(const void* data, size_t size) {
  WaveFormat format;
  if (data) std::memcpy(format.bytes_, data, std::min(size, kSize));
  return format;
}

void WaveFormat::SetSubFormatTag(WORD tag) {
  // The whole GUID goes in first because its own first word is zero; written the other way round,
  // it would wipe out the tag.
  std::memcpy(bytes_ + 24, kSubFormatBase, sizeof(kSubFormatBase));
  SetWord(24, tag);
}

void WaveFormat::SetPcm(DWORD rate, WORD bits, WORD channels) {
  const WORD align = BlockAlignFor(channels, bits);
  SetFormatTag(kWaveFormatPcm);
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetAvgBytesPerSec(rate * align);
  SetBlockAlign(align);
  SetBitsPerSample(bits);
  SetExtraSize(0);
}

void WaveFormat::SetFloat32(DWORD rate, WORD channels) {
  SetFormatTag(kWaveFormatIeeeFloat);
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetAvgBytesPerSec(rate * channels * 4u);
  SetBlockAlign(static_cast<WORD>(channels * 4u));
  SetBitsPerSample(32);
  SetExtraSize(0);
}

void WaveFormat::SetFloat64(DWORD rate, WORD channels) {
  SetFormatTag(kWaveFormatIeeeFloat);
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetAvgBytesPerSec(rate * channels * 8u);
  SetBlockAlign(static_cast<WORD>(channels * 8u));
  SetBitsPerSample(64);
  SetExtraSize(0);
}

void WaveFormat::SetExtensible(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask,
                               WORD subTag) {
  // Block align follows the container, not the valid bits: 20 valid bits in a 32-bit container
  // still take 4 bytes per channel.
  const WORD align = BlockAlignFor(channels, bits);
  SetFormatTag(kWaveFormatExtensible);
  SetChannels(channels);
  SetSamplesPerSec(rate);
  SetAvgBytesPerSec(align * rate);
  SetBlockAlign(align);
  SetBitsPerSample(bits);
  SetExtraSize(kWaveFormatExtensibleExtra);
  SetValidBitsField(validBits);
  SetChannelMask(channelMask ? channelMask : DefaultChannelMask(channels));
  SetSubFormatTag(subTag);
}

BOOL WaveFormat::SetExtensiblePcm(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask) {
  if (validBits == 0) {
    // The valid bits must be taken before the container is rounded up, or 20 would be recorded as
    // 24 valid bits.
    validBits = bits;
    bits = static_cast<WORD>((bits + 7u) / 8u * 8u);
  }
  if (validBits > bits) return FALSE;
  SetExtensible(rate, bits, channels, validBits, channelMask, kWaveFormatPcm);
  return TRUE;
}

BOOL WaveFormat::SetExtensibleFloat(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask) {
  if (validBits == 0) validBits = bits;
  if (validBits > bits) return FALSE;
  SetExtensible(rate, bits, channels, validBits, channelMask, kWaveFormatIeeeFloat);
  return TRUE;
}

DWORD WaveFormat::GetSize() const { return FormatTag() == kWaveFormatPcm ? 16u : 18u + ExtraSize(); }

int WaveFormat::Compare(const WaveFormat& other) const {
  if (FormatTag() != other.FormatTag()) return 1;
  size_t count = 16;
  if (FormatTag() != kWaveFormatPcm) {
    if (ExtraSize() != other.ExtraSize()) return 1;
    // Extension bytes beyond the record are not part of it.
    count = std::min<size_t>(GetSize(), kSize);
  }
  // Fields are little-endian, so the sign doesn't follow numeric order: a rate of 256 (00 01)
  // sorts before a rate of 1 (01 00).
  const int order = std::memcmp(bytes_, other.bytes_, count);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void WaveFormat::Assign(const WaveFormat& other) {
  size_t count = 18;
  const WORD tag = other.FormatTag();
  if (tag == 0 || tag == kWaveFormatPcm) {
    count = 16;
  } else if (tag == kWaveFormatExtensible && other.ExtraSize() == kWaveFormatExtensibleExtra) {
    count = kSize;
  }
  // Bytes past the count keep the target's old values, and memmove allows a record to be assigned
  // to itself.
  std::memmove(bytes_, other.bytes_, count);
}

BOOL WaveFormat::HasStandardSubFormat() const {
  // The comparison skips the GUID's first word, which holds the tag, and checks the other 14
  // bytes.
  return FormatTag() == kWaveFormatExtensible && std::memcmp(bytes_ + 26, kSubFormatBase + 2, 14) == 0;
}

// 0 is neither the PCM nor the float tag, so a GUID with another tail counts as neither, even if
// its first word is 1.
WORD WaveFormat::GetSubFormatTag() const { return HasStandardSubFormat() ? Word(24) : 0; }

WORD WaveFormat::ResolvedTag() const {
  return FormatTag() == kWaveFormatExtensible ? GetSubFormatTag() : FormatTag();
}

WORD WaveFormat::GetValidBits() const {
  return FormatTag() == kWaveFormatExtensible && IsPcmOrFloat() ? ValidBitsField() : BitsPerSample();
}

// Current values are read before a setter overwrites them. For 20 valid bits in 24, a new rate
// alone keeps both depths, while a request for 16 bits gives 16 valid in 16.
BOOL WaveFormat::Change(DWORD rate, WORD bits, WORD channels) {
  const DWORD newRate = rate ? rate : SamplesPerSec();
  const WORD newBits = bits ? bits : BitsPerSample();
  const WORD newChannels = channels ? channels : Channels();
  if (FormatTag() == kWaveFormatExtensible) {
    // A new depth recomputes the valid bits; a new count takes its default mask.
    const WORD validBits = bits ? 0 : ValidBitsField();
    const DWORD mask = channels ? 0 : ChannelMask();
    switch (ResolvedTag()) {
      case kWaveFormatPcm:
        SetExtensiblePcm(newRate, newBits, newChannels, validBits, mask);
        return TRUE;
      case kWaveFormatIeeeFloat:
        SetExtensibleFloat(newRate, newBits, newChannels, validBits, mask);
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (FormatTag() == kWaveFormatPcm) {
    SetPcm(newRate, newBits, newChannels);
    return TRUE;
  }
  if (FormatTag() == kWaveFormatIeeeFloat) {
    if (newBits == 32) {
      SetFloat32(newRate, newChannels);
      return TRUE;
    }
    if (newBits == 64) {
      SetFloat64(newRate, newChannels);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL WaveFormat::SetFloatBits(WORD bits) {
  if (IsFloat()) return Change(0, bits, 0);
  if (!IsPcm()) return FALSE;
  if (FormatTag() == kWaveFormatExtensible) {
    // The speaker mask carries over because the channel count stays the same; valid bits of 0 make
    // the full new depth valid.
    SetExtensibleFloat(SamplesPerSec(), bits, Channels(), 0, ChannelMask());
  } else if (bits == 32) {
    SetFloat32(SamplesPerSec(), Channels());
  } else if (bits == 64) {
    SetFloat64(SamplesPerSec(), Channels());
  }
  return TRUE;
}

BOOL WaveFormat::SetIntBits(WORD bits) {
  if (IsPcm()) return Change(0, bits, 0);
  if (!IsFloat()) return FALSE;
  if (FormatTag() == kWaveFormatExtensible) {
    SetExtensiblePcm(SamplesPerSec(), bits, Channels(), 0, ChannelMask());
  } else {
    SetPcm(SamplesPerSec(), bits, Channels());
  }
  return TRUE;
}

BOOL WaveFormat::ChangeWithKind(DWORD rate, WORD bits, WORD channels) {
  const long long current = BitsPerSample();
  // The product is negative when the depths lie on opposite sides of 31: 16 to 32 gives -15 x 1,
  // so the kind switches, while 16 to 24 gives -15 x -7 = 105 and stays integer.
  if (bits && bits != current && (current - 31) * (bits - 31LL) <= 0) {
    if (bits < 32) {
      SetIntBits(bits);
    } else {
      SetFloatBits(bits);
    }
    // The depth is already in place, so 0 tells Change to keep it and apply just the rate and
    // channels.
    bits = 0;
  }
  Change(rate, bits, channels);
  return TRUE;
}

// The base record supplies whatever the caller passes as 0. A request for 48000 Hz, 24 bits and 8
// channels starts from the 6-channel form and ends extensible, with the 8-channel mask 0x63F.
BOOL WaveFormat::SetDefaultForChannels(DWORD rate, WORD bits, WORD channels) {
  if (channels <= 2) {
    SetPcm(44100, 16, 2);
  } else {
    SetExtensiblePcm(44100, 16, 6, 16, 0);
  }
  return ChangeWithKind(rate, bits, channels);
}

BOOL WaveFormat::IsEquivalent(const WaveFormat& other) const {
  if (FormatTag() == other.FormatTag()) return Compare(other) == 0;
  // Mask and container size don't count here: plain 20-bit PCM matches an extensible record with
  // 20 valid bits in 24 at the same rate and channel count.
  return ResolvedTag() == other.ResolvedTag() && SamplesPerSec() == other.SamplesPerSec() &&
         GetValidBits() == other.GetValidBits() && Channels() == other.Channels();
}

std::unique_ptr<BYTE[]> AllocFormatBlock(WORD extra) {
  // An extra size of 22 gives 40 bytes, a full WaveFormat.
  return std::make_unique<BYTE[]>(18u + extra);  // value-initialised: zero
}

BOOL WaveFormat::ToPlain(WaveFormat* plain) const {
  if (!plain) {
    return FALSE;
  }
  switch (FormatTag()) {
    case kWaveFormatPcm:
      std::memcpy(plain->bytes_, bytes_, 16);
      return TRUE;
    case kWaveFormatIeeeFloat:
      std::memcpy(plain->bytes_, bytes_, 18);
      return TRUE;
    case kWaveFormatExtensible:
      break;
    default:
      return FALSE;
  }
  switch (GetSubFormatTag()) {
    case kWaveFormatPcm:
      // Valid bits become the plain depth: 20 in 24 turns into 20-bit PCM, whose block align still
      // counts 3 bytes per channel.
      plain->SetPcm(SamplesPerSec(), GetValidBits(), Channels());
      return TRUE;
    case kWaveFormatIeeeFloat:
      if (BitsPerSample() == 32) {
        plain->SetFloat32(SamplesPerSec(), Channels());
        return TRUE;
      }
      if (BitsPerSample() == 64) {
        plain->SetFloat64(SamplesPerSec(), Channels());
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
