/*
 * Turns project-file records into bytes at fixed offsets and back. Where a record goes both ways,
 * one walk template pairs offsets with members, and running it with a FieldReader or a FieldWriter
 * gives both directions the same layout. Chunk records are read through a zero-padded copy, so a
 * short chunk is allowed; the generation 1 records are read straight from the caller's bytes.
 * Writing clears the whole block before the walk, so literal bytes that no member holds are stored
 * after it.
 */
#include "common/records/project_records.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "common/records/field_walk.h"
#include "kernel/byte_reader.h"

namespace projfmt {

namespace {

using In = records::FieldReader;
using Out = records::FieldWriter;

// A zero-filled copy of at most N bytes of a chunk: short records read as zero behind their end.
template <size_t N>
struct Capped {
  BYTE bytes[N] = {};
  Capped(const BYTE* from, size_t size) {
    // A null `from` leaves the copy all zero, and bytes past N are dropped: with N = 22, a size of
    // 30 copies 22 and a size of 10 copies 10 and leaves 12 zero.
    if (from) std::memcpy(bytes, from, std::min(size, N));
  }
  // The reader looks into this object's own bytes, so the object must outlive it.
  In Fields() const { return In(std::span<const BYTE>(bytes, N)); }
};

// Reads at most N bytes of `size` through the walk; the rest reads as zero.
template <size_t N, class Record, class Walk>
void ReadCapped(Record& record, const BYTE* from, size_t size, Walk walk) {
  const Capped<N> bytes(from, size);
  In fields = bytes.Fields();
  walk(fields, record);
}

// `out` must have room for `bytes`. Bytes that no field covers, such as byte 30 of a TrackInfo4,
// come out as zero whatever the buffer held before.
template <class Record, class Walk>
void WriteRecord(const Record& record, BYTE* out, size_t bytes, Walk walk) {
  std::memset(out, 0, bytes);
  Out fields(std::span<BYTE>(out, bytes));
  walk(fields, record);
}

template <class Fields, class R>
void WalkFileInfo4(Fields& f, R& r) {
  f.Int(0, r.documentType);
  f.Int(4, r.sampleRate);
  f.Int(8, r.declaredBits);
  f.Int(12, r.trackCount);
  f.Int(16, r.songLength);
  f.Int(24, r.storedBits);
  f.Text(28, r.videoPath, kPathBytes);
}

template <class Fields, class R>
void WalkFileInfo2(Fields& f, R& r) {
  f.Int(0, r.sampleRate);
  f.Int(4, r.bits);
  f.Int(8, r.channelCount);
  f.Int(12, r.songLength);
  f.Int(20, r.bitsAgain);
  f.Text(24, r.videoPath, kPathBytes);
}

template <class Fields, class R>
void WalkWorkspace4(Fields& f, R& r) {
  f.Int(0, r.zoom);
  f.Int(4, r.secondValue);
  f.Int(8, r.word16);
  f.Int(12, r.word20);
  f.Int(16, r.word24);
  f.Int(20, r.trackLink);
}

template <class Fields, class R>
void WalkWorkspace2(Fields& f, R& r) {
  f.Int(0, r.zoom);
  f.Int(4, r.secondValue);
  f.Int(8, r.options);
  f.Int(12, r.word16);
  f.Int(16, r.word20);
  f.Int(20, r.word24);
  f.Int(24, r.sampleRate);
  f.Int(28, r.engineBits);
  f.Int(30, r.recordChannels);
  f.Int(32, r.peakIndicate);
  f.Int(44, r.word54);
  f.Int(46, r.trackLink);
}

// The flags are single characters, '0' in a fresh record. A chunk that ends before one reads it as
// a zero byte instead: 36 bytes hold the whole mask but leave cutoffSwitch zero.
template <class Fields, class R>
void WalkTrackInfo4(Fields& f, R& r) {
  f.Int(0, r.channels);
  f.Int(4, r.length);
  f.Int(12, r.start);
  f.Int(20, r.groupId);
  f.Int(24, r.colour);
  f.Int(28, r.mute);
  f.Int(29, r.solo);
  f.Int(31, r.stretched);
  f.Int(32, r.speakerMask);
  f.Int(36, r.cutoff);
  f.Int(40, r.cutoffSwitch);
}

template <class Fields, class R>
void WalkTrackInfo2(Fields& f, R& r) {
  f.Int(0, r.groupId);
  f.Int(4, r.volume);
  f.Int(8, r.pan);
  f.Int(12, r.mute);
  f.Int(13, r.solo);
  f.Int(16, r.colour);
  f.Int(20, r.length);
  f.Int(28, r.start);
  f.Int(36, r.channels);
  f.Int(40, r.stretched);
}

// The layout of Workspace2 moved up 4 bytes by the leading size: zoom goes from 0 to 4 and word54
// from 44 to 48. Bytes 38 to 47, which Workspace2 skips, have members here; those from 50 on have
// none.
template <class Fields, class R>
void WalkLegacyBlock(Fields& f, R& r) {
  f.Int(0, r.size);
  f.Int(4, r.zoom);
  f.Int(8, r.secondValue);
  f.Int(12, r.options);
  f.Int(16, r.word16);
  f.Int(20, r.word20);
  f.Int(24, r.word24);
  f.Int(28, r.sampleRate);
  f.Int(32, r.engineBits);
  f.Int(34, r.recordChannels);
  f.Int(36, r.peakIndicate);
  f.Int(38, r.previewLength);
  f.Int(39, r.byte45);
  f.Int(40, r.word46);
  f.Int(44, r.word50);
  f.Int(48, r.word54);
}

// The colour is walked apart: a filler header holds "FILLER" over it.
template <class Fields, class R>
void WalkChannelHeader1(Fields& f, R& r) {
  f.Int(0, r.size);
  f.Int(4, r.length);
  f.Int(12, r.start);
  f.Int(20, r.level);
  f.Int(24, r.pan);
  f.Int(28, r.silenced);
}

// A function template cannot be passed as an argument by its bare name. These generic lambdas can,
// and each call deduces the reader or writer and the record's constness.
constexpr auto kFileInfo4Walk = [](auto& f, auto& r) { WalkFileInfo4(f, r); };
constexpr auto kFileInfo2Walk = [](auto& f, auto& r) { WalkFileInfo2(f, r); };
constexpr auto kWorkspace4Walk = [](auto& f, auto& r) { WalkWorkspace4(f, r); };
constexpr auto kWorkspace2Walk = [](auto& f, auto& r) { WalkWorkspace2(f, r); };
constexpr auto kTrackInfo4Walk = [](auto& f, auto& r) { WalkTrackInfo4(f, r); };
constexpr auto kTrackInfo2Walk = [](auto& f, auto& r) { WalkTrackInfo2(f, r); };
constexpr auto kLegacyBlockWalk = [](auto& f, auto& r) { WalkLegacyBlock(f, r); };

}  // namespace

void FileInfo4::Read(const BYTE* from, size_t size) { ReadCapped<kBytes>(*this, from, size, kFileInfo4Walk); }
void FileInfo4::Write(BYTE* out) const { WriteRecord(*this, out, kBytes, kFileInfo4Walk); }

void FileInfo2::Read(const BYTE* from, size_t size) { ReadCapped<kBytes>(*this, from, size, kFileInfo2Walk); }
void FileInfo2::Write(BYTE* out) const { WriteRecord(*this, out, kBytes, kFileInfo2Walk); }

void Workspace4::Read(const BYTE* from, size_t size) { ReadCapped<kBytes>(*this, from, size, kWorkspace4Walk); }
void Workspace4::Write(BYTE* out) const { WriteRecord(*this, out, kBytes, kWorkspace4Walk); }

void Workspace2::Read(const BYTE* from, size_t size) { ReadCapped<kBytes>(*this, from, size, kWorkspace2Walk); }
void Workspace2::Write(BYTE* out) const { WriteRecord(*this, out, kBytes, kWorkspace2Walk); }

void TrackInfo4::Read(const BYTE* from, size_t size) {
  Capped<kBytes> r(from, size);
  // The mask's bytes that the record does not reach keep the preset.
  if (size < kMaskEnd) {
    BYTE preset[4];
    vs::kernel::byte_order::Store(preset, 4, false, kMaskAll);
    // Starts at the first mask byte the record lacks. Size 34 keeps bytes 32 and 33 and fills 34
    // and 35 from preset[2] and preset[3]; size 20 fills all four and leaves 20 to 31 zero.
    for (size_t i = std::max<size_t>(size, 32); i < kMaskEnd; ++i) r.bytes[i] = preset[i - 32];
  }
  In fields = r.Fields();
  WalkTrackInfo4(fields, *this);
}

void TrackInfo4::Write(BYTE* out) const { WriteRecord(*this, out, kBytes, kTrackInfo4Walk); }

void TrackInfo2::Read(const BYTE* from, size_t size) { ReadCapped<kBytes>(*this, from, size, kTrackInfo2Walk); }
void TrackInfo2::Write(BYTE* out) const {
  WriteRecord(*this, out, kBytes, kTrackInfo2Walk);
  // The walk skips byte 14, and WriteRecord clears the block, so this has to come after it.
  out[14] = '0';
}

// The count is taken as stored, not checked against `size`. A chunk of only 4 bytes gives its
// count with position and value zero.
void EnvelopeHead::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> record(from, size);
  In f = record.Fields();
  f.Int(0, count);
  f.Int(4, firstPosition);
  f.Float(12, firstValue);
}

// Takes no size: `b` must hold 996 readable bytes, whatever the size word inside says.
void LegacyBlock::Read(const BYTE* b) {
  In fields(std::span<const BYTE>(b, kLegacyBlockBytes));
  WalkLegacyBlock(fields, *this);
}

void LegacyBlock::Write(BYTE* b) const { WriteRecord(*this, b, kLegacyBlockBytes, kLegacyBlockWalk); }

void ChannelHeader1::Read(const BYTE* b) {
  In fields(std::span<const BYTE>(b, kChannelHeaderBytes));
  WalkChannelHeader1(fields, *this);
  // The six letters cover bytes 29 to 34: the tag's three bytes and the first three of the colour
  // at 32.
  filler = std::memcmp(b + 29, "FILLER", 6) == 0;
  colour = 0;
  if (!filler) fields.Int(32, colour);
}

void ChannelHeader1::Write(BYTE* b) const {
  WriteRecord(*this, b, kChannelHeaderBytes, [](auto& f, auto& r) {
    WalkChannelHeader1(f, r);
    f.Int(32, r.colour);
  });
  std::memcpy(b + 29, "VLS", 3);
}

}  // namespace projfmt
