/*
 * Converts the disc-image file's records between structures and their packed byte form. Each
 * record has one walk function that names its fields in file order, and the same walk runs with a
 * writer or a reader, so both directions share a single layout. Written and Read supply the buffer
 * or the empty record and run the walk over it. Nothing here touches a file or judges the values:
 * signature and version come back as stored.
 */
#include "cd/drives/image_file.h"

#include <cstring>
#include <span>

#include "common/records/field_walk.h"

namespace drivelib::image {

namespace {

// The record parameter is a template so that it can be const when writing and changeable when
// reading. A field added or moved here changes both directions, and the file format with them.
template <class Fields, class D>
void WalkDisc(Fields& f, D& d) {
  f.Int(d.erasable);
  f.Int(d.lastSessionState);
  f.Int(d.discStatus);
  f.Int(d.firstTrack);
  f.Int(d.sessionCount);
  f.Int(d.firstTrackInLastSession);
  f.Int(d.lastTrackInLastSession);
  // The erasable word and six single bytes end at offset 10; the gap brings the next word to 12,
  // as in the structure.
  f.Gap(2);
  f.Int(d.discIdValid);
  f.Int(d.discId);
  f.Int(d.leadInStart);
  f.Int(d.lastLeadOutStart);
  f.Bytes(d.barCode);
  f.Bytes(d.reserved);
}

template <class Fields, class T>
void WalkTrack(Fields& f, T& t) {
  f.Int(t.session);
  f.Int(t.track);
  f.Int(t.index);
  f.Int(t.trackType);
  f.Int(t.reserved);
  f.Gap(3);
  f.Int(t.copyPermitted);
  f.Int(t.fourChannel);
  f.Int(t.preEmphasis);
  f.Bytes(t.isrc);
  f.Gap(3);
  f.Int(t.preGap);
  f.Int(t.reserved2);
  f.Bytes(t.startMSF);
  f.Gap(1);
  f.Int(t.startAddress);
  f.Int(t.length);
  f.Int(t.tail);
}

template <class Fields, class H>
void WalkFileHeader(Fields& f, H& h) {
  f.Bytes(h.signature);
  // The 30-byte signature is padded to 32. With version, catalog number, track count, the 44-byte
  // disc record and the end position this makes 104, kFileHeaderSize.
  f.Gap(2);
  f.Int(h.version);
  f.Bytes(h.mediaCatalogNumber);
  f.Int(h.trackCount);
  WalkDisc(f, h.discInformation);
  f.Int(h.fileEndPosition);
}

template <class Fields, class H>
void WalkSessionHeader(Fields& f, H& h) {
  f.Int(h.trackCount);
  f.Int(h.headerPosition);
  f.Int(h.nextHeaderPosition);
  f.Int(h.startAddress);
  f.Int(h.nextStartAddress);
  f.Gap(4);
  f.Int(h.firstTrack);
  f.Int(h.lastTrack);
  f.Int(h.hasCdText);
  f.Gap(1);
  // All 99 slots are stored whatever trackCount says, which keeps the header at a fixed size: 28 +
  // 99 * 60 + 40 = 6008 bytes.
  for (auto& track : h.tracks) WalkTrack(f, track);
  f.Int(h.cdTextBlockCount);
  f.Int(h.cdTextEntryCount);
  f.Gap(2);
  f.Int(h.cdTextSize);
  for (auto& language : h.cdTextLanguages) f.Int(language);
}

template <class Record, size_t N, class Walk>
std::array<uint8_t, N> Written(const Record& record, Walk walk) {
  // Starts zeroed, so bytes the walk does not set are stored as 0.
  std::array<uint8_t, N> bytes{};
  records::SequentialWriter out{std::span<BYTE>(bytes)};
  walk(out, record);
  return bytes;
}

template <class Record, class Walk>
Record Read(std::span<const BYTE> bytes, Walk walk) {
  Record record{};
  records::SequentialReader in(bytes);
  walk(in, record);
  return record;
}

}  // namespace

void WriteTrack(const CueSheet& t, uint8_t* out) {
  // The caller's buffer must have room for a whole CueSheet.
  records::SequentialWriter fields{std::span<BYTE>(out, sizeof(CueSheet))};
  WalkTrack(fields, t);
}

CueSheet ReadTrack(const uint8_t* bytes) {
  return Read<CueSheet>({bytes, sizeof(CueSheet)}, [](auto& f, auto& r) { WalkTrack(f, r); });
}

FileHeaderBytes Write(const FileHeader& h) {
  return Written<FileHeader, kFileHeaderSize>(h, [](auto& f, auto& r) { WalkFileHeader(f, r); });
}

FileHeader ReadFileHeader(const FileHeaderBytes& bytes) {
  return Read<FileHeader>(bytes, [](auto& f, auto& r) { WalkFileHeader(f, r); });
}

SessionHeaderBytes Write(const SessionHeader& h) {
  return Written<SessionHeader, kSessionHeaderSize>(h, [](auto& f, auto& r) { WalkSessionHeader(f, r); });
}

SessionHeader ReadSessionHeader(const SessionHeaderBytes& bytes) {
  return Read<SessionHeader>(bytes, [](auto& f, auto& r) { WalkSessionHeader(f, r); });
}

FileHeader BlankFileHeader() {
  FileHeader h{};
  // The copy takes the terminating zero along, 21 bytes of the 30; the rest stays zero from the
  // initializer.
  std::memcpy(h.signature, kSignature, sizeof kSignature);
  h.version = kVersion;
  h.discInformation.firstTrack = 1;
  h.discInformation.sessionCount = 1;
  h.discInformation.firstTrackInLastSession = 1;
  h.discInformation.lastTrackInLastSession = 1;
  return h;
}

}  // namespace drivelib::image
