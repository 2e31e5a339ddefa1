/*
 * Converts the file, file-type and loop records between structs and the fixed-offset byte blocks
 * exchanged with the editor. Read and Write of each record use the same offsets, so a change to
 * one must be made in the other. The file and loop records also keep the whole block in `rest`,
 * which carries bytes without a named field through a read and a later write. SetWaveFormat builds
 * the wave header that the small getters read back.
 */
#include <algorithm>
#include <cstring>

#include "common/fileio/file_helper_interface.h"
#include "kernel/byte_reader.h"

namespace {

// The text cut before the character that would cross the field's last byte, then zero-filled.
void PutText(BYTE* at, size_t width, const std::string& text) {
  // One byte stays free for the terminator, so width must be at least 1.
  size_t end = std::min(text.size(), width - 1);
  // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
  // character's first byte. With width 32 and a two-byte character at 30 and 31, end goes from 31
  // to 30 and the whole character is dropped.
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  // Clearing the full field supplies the terminator and removes leftovers of a longer earlier
  // text.
  std::memset(at, 0, width);
  std::memcpy(at, text.data(), end);
}

// A field without a terminator is taken whole.
std::string GetText(const BYTE* at, size_t width) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, width));
}

constexpr size_t kWaveFormatAt = 88;
constexpr size_t kPlainFormatBytes = 18;
constexpr size_t kExtensibleFormatBytes = 40;
constexpr WORD kTagExtensible = 0xFFFE;
// The tail of the PCM and IEEE float sub-format GUIDs; their first word is the plain tag.
constexpr BYTE kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// For an extensible header this is 0xFFFE, not the sample tag, which SetWaveFormat puts at offset
// 24.
WORD FileInfoRecord::FormatTag() const { return vs::kernel::ByteReader(waveFormat).U16At(0); }
WORD FileInfoRecord::Channels() const { return vs::kernel::ByteReader(waveFormat).U16At(2); }
DWORD FileInfoRecord::FormatRate() const { return vs::kernel::ByteReader(waveFormat).U32At(4); }
// The container size: 20-bit samples report 24 here.
WORD FileInfoRecord::FormatBits() const { return vs::kernel::ByteReader(waveFormat).U16At(14); }

void FileInfoRecord::SetWaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask) {
  // Clears the extension of an earlier header; a plain header also relies on this for its zero
  // extension size at 16.
  waveFormat.fill(0);
  BYTE* format = waveFormat.data();
  vs::kernel::ByteWriter out(waveFormat);
  // More than two channels force the extensible form even when the mask is 0.
  const bool extensible = mask != 0 || channels > 2;
  // Rounds up to whole bytes, 20 bits to 24. Six such channels give an align of 18, and at 48000
  // Hz a byte rate of 864000.
  const WORD container = static_cast<WORD>((bits + 7) / 8 * 8);
  const WORD align = static_cast<WORD>(channels * (container / 8));
  out.U16At(0, extensible ? kTagExtensible : tag);
  out.U16At(2, channels);
  out.U32At(4, rate);
  out.U32At(8, rate * align);
  out.U16At(12, align);
  out.U16At(14, container);
  if (!extensible) return;
  // The extension size counts only the bytes after the plain header: 40 - 18 = 22.
  out.U16At(16, kExtensibleFormatBytes - kPlainFormatBytes);
  // The true sample width survives only here, since offset 14 holds the container; the plain form
  // has no place for it.
  out.U16At(18, bits);
  out.U32At(20, mask);
  // The tag widened to 32 bits is the first field of the sub-format GUID, and the 12-byte tail
  // completes its 16 bytes.
  out.U32At(24, tag);
  std::memcpy(format + 28, kSubFormatTail, sizeof(kSubFormatTail));
}

void FileInfoRecord::Write(BYTE* bytes) const {
  vs::kernel::ByteWriter out({bytes, kFileInfoRecordSize});
  // Must come first: the named fields then overwrite their places, while gaps such as bytes 8 to
  // 11 keep what was read. The other order would put the old values back.
  std::memcpy(bytes, rest.data(), kFileInfoRecordSize);
  out.U32At(0, size);
  out.U32At(4, static_cast<uint32_t>(kind));
  out.U32At(12, static_cast<uint32_t>(videoValue));
  out.U32At(16, static_cast<uint32_t>(sourceKind));
  out.U64At(24, static_cast<uint64_t>(duration));
  out.U64At(32, static_cast<uint64_t>(length));
  out.U32At(40, readRate);
  out.U16At(44, readBits);
  out.U32At(48, channelMask);
  out.U32At(52, static_cast<uint32_t>(signedSamples));
  out.U32At(60, static_cast<uint32_t>(hasSound));
  out.U32At(64, static_cast<uint32_t>(hasVideo));
  out.U32At(68, static_cast<uint32_t>(lastSave));
  std::memcpy(bytes + kWaveFormatAt, waveFormat.data(), waveFormat.size());
  // Unlike the gaps, the text fields are rewritten whole, so bytes that followed a terminator in
  // the block read are not kept.
  PutText(bytes + 216, 128, formatText);
  PutText(bytes + 344, 128, propertiesText);
  out.U32At(728, streamNumber);
  out.U16At(732, streamZero);
  out.U32At(736, saveValue);
}

// `bytes` must hold a whole record; the size stored at offset 0 is copied, not used as a bound.
FileInfoRecord FileInfoRecord::Read(const BYTE* bytes) {
  const vs::kernel::ByteReader in({bytes, kFileInfoRecordSize});
  FileInfoRecord record;
  std::memcpy(record.rest.data(), bytes, kFileInfoRecordSize);
  record.size = in.U32At(0);
  record.kind = static_cast<LONG>(in.U32At(4));
  record.videoValue = static_cast<LONG>(in.U32At(12));
  record.sourceKind = static_cast<LONG>(in.U32At(16));
  record.duration = static_cast<int64_t>(in.U64At(24));
  record.length = static_cast<int64_t>(in.U64At(32));
  record.readRate = in.U32At(40);
  record.readBits = in.U16At(44);
  record.channelMask = in.U32At(48);
  record.signedSamples = static_cast<LONG>(in.U32At(52));
  record.hasSound = static_cast<LONG>(in.U32At(60));
  record.hasVideo = static_cast<LONG>(in.U32At(64));
  record.lastSave = static_cast<LONG>(in.U32At(68));
  std::memcpy(record.waveFormat.data(), bytes + kWaveFormatAt, record.waveFormat.size());
  record.formatText = GetText(bytes + 216, 128);
  record.propertiesText = GetText(bytes + 344, 128);
  record.streamNumber = in.U32At(728);
  record.streamZero = in.U16At(732);
  record.saveValue = in.U32At(736);
  return record;
}

void FileTypeRecord::Write(BYTE* bytes) const {
  vs::kernel::ByteWriter out({bytes, kFileTypeRecordSize});
  // This record keeps no image of its block, so bytes outside the four fields are written as zero.
  std::memset(bytes, 0, kFileTypeRecordSize);
  out.U32At(0, flags);
  out.U32At(4, static_cast<uint32_t>(code));
  PutText(bytes + 8, 384, description);
  // Holds at most 31 bytes of text, as the description holds at most 383.
  PutText(bytes + 392, 32, extensions);
}

FileTypeRecord FileTypeRecord::Read(const BYTE* bytes) {
  const vs::kernel::ByteReader in({bytes, kFileTypeRecordSize});
  FileTypeRecord record;
  record.flags = in.U32At(0);
  record.code = static_cast<LONG>(in.U32At(4));
  record.description = GetText(bytes + 8, 384);
  record.extensions = GetText(bytes + 392, 32);
  return record;
}

void LoopRecord::Write(BYTE* bytes) const {
  vs::kernel::ByteWriter out({bytes, kLoopRecordSize});
  std::memcpy(bytes, rest.data(), kLoopRecordSize);
  // Written after the image so that the size is right even for a record that was never read from a
  // block; Read therefore has no need to keep it as a field.
  out.U32At(0, kLoopRecordSize);
  out.U32At(28, static_cast<uint32_t>(loop));
  out.U32At(44, start);
  out.U32At(48, end);
}

LoopRecord LoopRecord::Read(const BYTE* bytes) {
  const vs::kernel::ByteReader in({bytes, kLoopRecordSize});
  LoopRecord record;
  std::memcpy(record.rest.data(), bytes, kLoopRecordSize);
  record.loop = static_cast<LONG>(in.U32At(28));
  record.start = in.U32At(44);
  record.end = in.U32At(48);
  return record;
}
