// The 40-byte wave format record that describes every audio format of the stream system. It goes
// to files and registry values, so its bytes are the record: each field is read and written at its
// fixed little-endian offset, and the plain forms leave the bytes they don't use as they were.
//
//   0 u16 format tag       2 u16 channels          4 u32 frame rate       8 u32 average bytes/s
//  12 u16 block align     14 u16 bits per sample  16 u16 extra size     18 u16 valid bits
//  20 u32 channel mask    24 16 bytes sub-format GUID (the last three: extensible form only)
#pragma once

#include <cstddef>
#include <memory>

#include "kernel/byte_reader.h"
#include "kernel/types.h"

inline constexpr WORD kWaveFormatPcm = 1;
inline constexpr WORD kWaveFormatIeeeFloat = 3;
inline constexpr WORD kWaveFormatExtensible = 0xFFFE;
inline constexpr WORD kWaveFormatExtensibleExtra = 22;

// Speaker bits of the channel mask for each count: 1 to 8 channels, else 0x80000000 (all).
DWORD DefaultChannelMask(WORD channels);

class WaveFormat {
 public:
  static constexpr size_t kSize = 40;

  // All 40 bytes zero.
  WaveFormat();
  // The first `size` bytes (at most 40) of a stored record; the rest zero.
  static WaveFormat FromBytes(const void* data, size_t size);

  const BYTE* Bytes() const { return bytes_; }
  BYTE* Bytes() { return bytes_; }

  WORD FormatTag() const { return Word(0); }
  WORD Channels() const { return Word(2); }
  DWORD SamplesPerSec() const { return Dword(4); }
  DWORD AvgBytesPerSec() const { return Dword(8); }
  WORD BlockAlign() const { return Word(12); }
  WORD BitsPerSample() const { return Word(14); }
  WORD ExtraSize() const { return Word(16); }
  // The raw field at offset 18; GetValidBits says what a format's valid bits are.
  WORD ValidBitsField() const { return Word(18); }
  DWORD ChannelMask() const { return Dword(20); }
  const BYTE* SubFormat() const { return bytes_ + 24; }

  void SetFormatTag(WORD value) { SetWord(0, value); }
  void SetChannels(WORD value) { SetWord(2, value); }
  void SetSamplesPerSec(DWORD value) { SetDword(4, value); }
  void SetAvgBytesPerSec(DWORD value) { SetDword(8, value); }
  void SetBlockAlign(WORD value) { SetWord(12, value); }
  void SetBitsPerSample(WORD value) { SetWord(14, value); }
  void SetExtraSize(WORD value) { SetWord(16, value); }
  void SetValidBitsField(WORD value) { SetWord(18, value); }
  void SetChannelMask(DWORD value) { SetDword(20, value); }
  // The standard sub-format whose first word is `tag`.
  void SetSubFormatTag(WORD tag);

  // Plain forms. Block align = channels x whole bytes per sample; average = rate x block align.
  void SetPcm(DWORD rate, WORD bits, WORD channels);
  void SetFloat32(DWORD rate, WORD channels);
  void SetFloat64(DWORD rate, WORD channels);
  // The extensible form. Valid bits 0 means all: the PCM form then raises the container to whole
  // bytes (20 becomes 24), the float form keeps it. A mask of 0 is the default for the count.
  // FALSE, with nothing changed, when valid bits exceed the container.
  BOOL SetExtensiblePcm(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask);
  BOOL SetExtensibleFloat(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask);

  // The extensible form of a PCM or float source (valid bits and mask at their defaults), 0; an
  // extensible source with 22 extra bytes copied whole, 1; any other source changes nothing, 0.
  BOOL SetExtensibleFrom(const WaveFormat& source);

  // 16 for the PCM tag, else 18 + extra size.
  DWORD GetSize() const;
  // 0 when equal, else -1 or 1 by the first differing byte (unsigned); 1 whenever the tags or,
  // beyond PCM, the extra sizes differ. Never reads past the 40 bytes.
  int Compare(const WaveFormat& other) const;
  // Copies the bytes the other's form uses: 16 for tags 0 and 1, all 40 for the extensible form
  // with 22 extra bytes, 18 otherwise.
  void Assign(const WaveFormat& other);

  BOOL HasStandardSubFormat() const;
  // The standard sub-format's tag, else 0.
  WORD GetSubFormatTag() const;
  // The format tag, or for the extensible form its standard sub-format's tag (0 if none).
  WORD ResolvedTag() const;
  BOOL IsPcm() const { return ResolvedTag() == kWaveFormatPcm; }
  BOOL IsFloat() const { return ResolvedTag() == kWaveFormatIeeeFloat; }
  BOOL IsPcmOrFloat() const { return IsPcm() || IsFloat(); }
  // Valid bits of the extensible PCM or float form, else bits per sample.
  WORD GetValidBits() const;

  // Changes the given values (0 keeps one) within the format's kind; FALSE for formats that are
  // neither PCM nor float, and for a plain float depth other than 32 or 64.
  BOOL Change(DWORD rate, WORD bits, WORD channels);
  // Makes the format float, or PCM, with the given bits; FALSE when it is neither.
  BOOL SetFloatBits(WORD bits);
  BOOL SetIntBits(WORD bits);
  // As Change, switching between PCM and float first when the new depth lies across 31 bits.
  BOOL ChangeWithKind(DWORD rate, WORD bits, WORD channels);
  // 44100 Hz 16-bit stereo PCM (more than two channels: the extensible 6-channel form), then the
  // requested values through ChangeWithKind.
  BOOL SetDefaultForChannels(DWORD rate, WORD bits, WORD channels);
  // Equal records for equal tags; across tags, the same resolved tag, rate, valid bits and channels.
  BOOL IsEquivalent(const WaveFormat& other) const;
  // The plain form of a PCM or float format into `plain`: tags 1 and 3 copied, the extensible PCM
  // form as PCM of its valid bits, the extensible float form of 32 or 64 bits as plain float. 0,
  // with `plain` untouched, for anything else.
  BOOL ToPlain(WaveFormat* plain) const;

 private:
  WORD Word(size_t at) const { return vs::kernel::ByteReader(bytes_).U16At(at); }
  DWORD Dword(size_t at) const { return vs::kernel::ByteReader(bytes_).U32At(at); }
  void SetWord(size_t at, WORD value) { vs::kernel::ByteWriter(bytes_).U16At(at, value); }
  void SetDword(size_t at, DWORD value) { vs::kernel::ByteWriter(bytes_).U32At(at, value); }
  void SetExtensible(DWORD rate, WORD bits, WORD channels, WORD validBits, DWORD channelMask, WORD subTag);

  BYTE bytes_[kSize];
};
static_assert(sizeof(WaveFormat) == WaveFormat::kSize);

// A zero-filled block of 18 + extra bytes: a format record followed by its extension bytes.
std::unique_ptr<BYTE[]> AllocFormatBlock(WORD extra);
