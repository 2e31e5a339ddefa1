/*
 * Converts file-info, file-type and loop records between structs and fixed byte layouts. Each
 * record has one walk listing its offsets, run by a FieldWriter to store and a FieldReader to
 * load. File-info and loop records also carry their whole byte image in rest, so bytes no field
 * names survive a read and a write. No length is passed in: the caller's buffer must hold the full
 * record.
 */
#include "common/records/file_records.h"

#include <cstring>

#include "common/records/field_walk.h"
#include "kernel/byte_reader.h"

namespace {

constexpr size_t kPlainFormatBytes = 18;
constexpr size_t kExtensibleFormatBytes = 40;
constexpr WORD kTagExtensible = 0xFFFE;
// The tail of the PCM and IEEE float sub-format GUIDs; their first word is the plain tag.
constexpr BYTE kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// These read the stored bytes directly, so an extensible format reports 0xFFFE as its tag and the
// container width as its bits.
WORD FileInfoRecord::FormatTag() const { return vs::kernel::ByteReader(waveFormat).U16At(0); }
WORD FileInfoRecord::Channels() const { return vs::kernel::ByteReader(waveFormat).U16At(2); }
DWORD FileInfoRecord::FormatRate() const { return vs::kernel::ByteReader(waveFormat).U32At(4); }
WORD FileInfoRecord::FormatBits() const { return vs::kernel::ByteReader(waveFormat).U16At(14); }

void FileInfoRecord::SetWaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask) {
  waveFormat.fill(0);
  BYTE* format = waveFormat.data();
  vs::kernel::ByteWriter out(waveFormat);
  // More than two channels, or an explicit mask, need the extensible layout.
  const bool extensible = mask != 0 || channels > 2;
  // Rounds up to whole bytes: 20 bits take a 24-bit container, so two channels align to 6 bytes
  // and 48000 Hz gives 288000 bytes per second.
  const WORD container = static_cast<WORD>((bits + 7) / 8 * 8);
  const WORD align = static_cast<WORD>(channels * (container / 8));
  out.U16At(0, extensible ? kTagExtensible : tag);
  out.U16At(2, channels);
  out.U32At(4, rate);
  out.U32At(8, rate * align);
  out.U16At(12, align);
  out.U16At(14, container);
  if (!extensible) return;
  // The 22 bytes that follow the plain 18-byte header.
  out.U16At(16, kExtensibleFormatBytes - kPlainFormatBytes);
  out.U16At(18, bits);
  out.U32At(20, mask);
  // Written as 32 bits, the tag fills the GUID's first four bytes; the twelve-byte tail completes
  // it at byte 40.
  out.U32At(24, tag);
  std::memcpy(format + 28, kSubFormatTail, sizeof(kSubFormatTail));
}

namespace {

// Each record's fields, walked by the writer and the reader alike. Texts are cut on a whole
// character; a text field without a terminator is read whole.
constexpr auto kFileInfoWalk = [](auto& f, auto& r) {
  // Offsets are fixed here, but each width comes from the member's type, so changing a type
  // changes the bytes it covers in stored records.
  f.Int(0, r.size);
  f.Int(4, r.kind);
  f.Int(12, r.videoValue);
  f.Int(16, r.sourceKind);
  f.Int(24, r.duration);
  f.Int(32, r.length);
  f.Int(40, r.readRate);
  f.Int(44, r.readBits);
  f.Int(48, r.channelMask);
  f.Int(52, r.signedSamples);
  f.Int(60, r.hasSound);
  f.Int(64, r.hasVideo);
  f.Int(68, r.lastSave);
  f.Bytes(88, r.waveFormat);
  f.WholeCharacterText(216, r.formatText, 128);
  f.WholeCharacterText(344, r.propertiesText, 128);
  f.Int(728, r.streamNumber);
  f.Int(732, r.streamZero);
  f.Int(736, r.saveValue);
};

constexpr auto kFileTypeWalk = [](auto& f, auto& r) {
  f.Int(0, r.flags);
  f.Int(4, r.code);
  f.WholeCharacterText(8, r.description, 384);
  f.WholeCharacterText(392, r.extensions, 32);
};

constexpr auto kLoopWalk = [](auto& f, auto& r) {
  // The size at offset 0 is not walked; LoopRecord::Write stores it itself.
  f.Int(28, r.loop);
  f.Int(44, r.start);
  f.Int(48, r.end);
};

// A record that keeps the bytes no field names: its fields are laid over the kept bytes, and read
// along with them.
template <class Record, class Walk>
void WriteOverKept(const Record& record, BYTE* bytes, Walk walk) {
  // Kept bytes go down first; in the other order they would overwrite the current field values
  // with old ones.
  std::memcpy(bytes, record.rest.data(), record.rest.size());
  records::FieldWriter fields({bytes, record.rest.size()});
  walk(fields, record);
}

template <class Record, class Walk>
Record ReadKeeping(const BYTE* bytes, Walk walk) {
  Record record;
  std::memcpy(record.rest.data(), bytes, record.rest.size());
  records::FieldReader fields({bytes, record.rest.size()});
  walk(fields, record);
  return record;
}

}  // namespace

void FileInfoRecord::Write(BYTE* bytes) const { WriteOverKept(*this, bytes, kFileInfoWalk); }

FileInfoRecord FileInfoRecord::Read(const BYTE* bytes) { return ReadKeeping<FileInfoRecord>(bytes, kFileInfoWalk); }

void FileTypeRecord::Write(BYTE* bytes) const {
  // This record keeps no byte image, so anything outside its four fields is written as zero.
  std::memset(bytes, 0, kFileTypeRecordSize);
  records::FieldWriter fields({bytes, kFileTypeRecordSize});
  kFileTypeWalk(fields, *this);
}

FileTypeRecord FileTypeRecord::Read(const BYTE* bytes) {
  FileTypeRecord record;
  records::FieldReader fields({bytes, kFileTypeRecordSize});
  kFileTypeWalk(fields, record);
  return record;
}

void LoopRecord::Write(BYTE* bytes) const {
  WriteOverKept(*this, bytes, kLoopWalk);
  // Comes after the kept bytes, replacing whatever size they held.
  vs::kernel::ByteWriter({bytes, kLoopRecordSize}).U32At(0, kLoopRecordSize);
}

LoopRecord LoopRecord::Read(const BYTE* bytes) { return ReadKeeping<LoopRecord>(bytes, kLoopWalk); }
