#include "cd/drives/image_file.h"

#include <cstring>
#include <span>

#include "kernel/byte_reader.h"

namespace drivelib::image {

namespace {

using vs::kernel::ByteReader;

// Little-endian output into a record's fixed buffer; the layouts fill it exactly, without the heap.
class ByteWriter {
 public:
  ByteWriter(uint8_t* out, size_t size) : out_(out), size_(size) {}
  void U8(uint8_t v) {
    if (at_ < size_) out_[at_++] = v;
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }

 private:
  uint8_t* out_;
  size_t size_;
  size_t at_ = 0;
};

void Raw(ByteWriter& out, const void* data, size_t size) {
  for (size_t i = 0; i < size; ++i) out.U8(static_cast<const uint8_t*>(data)[i]);
}

void Zeros(ByteWriter& out, size_t count) {
  for (size_t i = 0; i < count; ++i) out.U8(0);
}

// The fixed-size records are read from spans of their exact size, so no read can fail.
uint8_t U8(ByteReader& in) {
  uint8_t v = 0;
  in.U8(v);
  return v;
}

uint32_t U32(ByteReader& in) {
  uint32_t v = 0;
  in.U32(v);
  return v;
}

void Copy(ByteReader& in, void* out, size_t size) {
  std::span<const BYTE> bytes;
  if (in.Bytes(size, bytes)) std::memcpy(out, bytes.data(), size);
}

void WriteDisc(ByteWriter& out, const DiscInfomation& d) {
  out.U32(static_cast<uint32_t>(d.erasable));
  out.U8(d.lastSessionState);
  out.U8(d.discStatus);
  out.U8(d.firstTrack);
  out.U8(d.sessionCount);
  out.U8(d.firstTrackInLastSession);
  out.U8(d.lastTrackInLastSession);
  Zeros(out, 2);
  out.U32(static_cast<uint32_t>(d.discIdValid));
  out.U32(d.discId);
  out.U32(static_cast<uint32_t>(d.leadInStart));
  out.U32(static_cast<uint32_t>(d.lastLeadOutStart));
  Raw(out, d.barCode, sizeof d.barCode);
  Raw(out, d.reserved, sizeof d.reserved);
}

DiscInfomation ReadDisc(ByteReader& in) {
  DiscInfomation d{};
  d.erasable = static_cast<int32_t>(U32(in));
  d.lastSessionState = U8(in);
  d.discStatus = U8(in);
  d.firstTrack = U8(in);
  d.sessionCount = U8(in);
  d.firstTrackInLastSession = U8(in);
  d.lastTrackInLastSession = U8(in);
  in.Skip(2);
  d.discIdValid = static_cast<int32_t>(U32(in));
  d.discId = U32(in);
  d.leadInStart = static_cast<int32_t>(U32(in));
  d.lastLeadOutStart = static_cast<int32_t>(U32(in));
  Copy(in, d.barCode, sizeof d.barCode);
  Copy(in, d.reserved, sizeof d.reserved);
  return d;
}

}  // namespace

void WriteTrack(const CueSheet& t, uint8_t* out) {
  ByteWriter w(out, sizeof(CueSheet));
  w.U8(t.session);
  w.U8(t.track);
  w.U8(t.index);
  w.U8(t.trackType);
  w.U8(t.reserved);
  Zeros(w, 3);
  w.U32(static_cast<uint32_t>(t.copyPermitted));
  w.U32(static_cast<uint32_t>(t.fourChannel));
  w.U32(static_cast<uint32_t>(t.preEmphasis));
  Raw(w, t.isrc, sizeof t.isrc);
  Zeros(w, 3);
  w.U32(t.preGap);
  w.U32(t.reserved2);
  Raw(w, t.startMSF, sizeof t.startMSF);
  Zeros(w, 1);
  w.U32(t.startAddress);
  w.U32(t.length);
  w.U32(t.tail);
}

CueSheet ReadTrack(const uint8_t* bytes) {
  ByteReader in(std::span<const BYTE>(bytes, sizeof(CueSheet)));
  CueSheet t{};
  t.session = U8(in);
  t.track = U8(in);
  t.index = U8(in);
  t.trackType = U8(in);
  t.reserved = U8(in);
  in.Skip(3);
  t.copyPermitted = static_cast<int32_t>(U32(in));
  t.fourChannel = static_cast<int32_t>(U32(in));
  t.preEmphasis = static_cast<int32_t>(U32(in));
  Copy(in, t.isrc, sizeof t.isrc);
  in.Skip(3);
  t.preGap = U32(in);
  t.reserved2 = U32(in);
  Copy(in, t.startMSF, sizeof t.startMSF);
  in.Skip(1);
  t.startAddress = U32(in);
  t.length = U32(in);
  t.tail = U32(in);
  return t;
}

FileHeaderBytes Write(const FileHeader& h) {
  FileHeaderBytes out{};
  ByteWriter w(out.data(), out.size());
  Raw(w, h.signature, sizeof h.signature);
  Zeros(w, 2);
  w.U32(h.version);
  Raw(w, h.mediaCatalogNumber, sizeof h.mediaCatalogNumber);
  w.U32(h.trackCount);
  WriteDisc(w, h.discInformation);
  w.U32(h.fileEndPosition);
  return out;
}

FileHeader ReadFileHeader(const FileHeaderBytes& bytes) {
  ByteReader in(bytes);
  FileHeader h{};
  Copy(in, h.signature, sizeof h.signature);
  in.Skip(2);
  h.version = U32(in);
  Copy(in, h.mediaCatalogNumber, sizeof h.mediaCatalogNumber);
  h.trackCount = U32(in);
  h.discInformation = ReadDisc(in);
  h.fileEndPosition = U32(in);
  return h;
}

SessionHeaderBytes Write(const SessionHeader& h) {
  SessionHeaderBytes out{};
  ByteWriter w(out.data(), out.size());
  w.U32(h.trackCount);
  w.U32(h.headerPosition);
  w.U32(h.nextHeaderPosition);
  w.U32(h.startAddress);
  w.U32(h.nextStartAddress);
  Zeros(w, 4);
  w.U8(h.firstTrack);
  w.U8(h.lastTrack);
  w.U8(h.hasCdText);
  Zeros(w, 1);
  for (const CueSheet& track : h.tracks) {
    uint8_t record[sizeof(CueSheet)];
    WriteTrack(track, record);
    Raw(w, record, sizeof record);
  }
  w.U8(h.cdTextBlockCount);
  w.U8(h.cdTextEntryCount);
  Zeros(w, 2);
  w.U32(h.cdTextSize);
  for (uint32_t language : h.cdTextLanguages) w.U32(language);
  return out;
}

SessionHeader ReadSessionHeader(const SessionHeaderBytes& bytes) {
  ByteReader in(bytes);
  SessionHeader h{};
  h.trackCount = U32(in);
  h.headerPosition = U32(in);
  h.nextHeaderPosition = U32(in);
  h.startAddress = U32(in);
  h.nextStartAddress = U32(in);
  in.Skip(4);
  h.firstTrack = U8(in);
  h.lastTrack = U8(in);
  h.hasCdText = U8(in);
  in.Skip(1);
  for (CueSheet& track : h.tracks) {
    track = ReadTrack(bytes.data() + in.Position());
    in.Skip(sizeof(CueSheet));
  }
  h.cdTextBlockCount = U8(in);
  h.cdTextEntryCount = U8(in);
  in.Skip(2);
  h.cdTextSize = U32(in);
  for (uint32_t& language : h.cdTextLanguages) language = U32(in);
  return h;
}

FileHeader BlankFileHeader() {
  FileHeader h{};
  std::memcpy(h.signature, kSignature, sizeof kSignature);
  h.version = kVersion;
  h.discInformation.firstTrack = 1;
  h.discInformation.sessionCount = 1;
  h.discInformation.firstTrackInLastSession = 1;
  h.discInformation.lastTrackInLastSession = 1;
  return h;
}

}  // namespace drivelib::image
